// brivasto-devservice: a local stand-in for the audio-processing service, for
// development, demos and tests. See README.md beside this file.

#include "devlog.h"
#include "devservice.h"
#include "httpserver.h"
#include "app/quitsignalwatcher.h"
#include "selfsignedcertificate.h"
#include "serviceoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSslSocket>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Prints to stderr, so stdout carries nothing but the listening line, and returns 1 so that main
// can write return fail(...). Leaving main that way still runs the destructors of its locals,
// among them the one that removes the temporary folder.
int fail(const QString &message)
{
    std::fprintf(stderr, "brivasto-devservice: %s\n", qPrintable(message));
    return 1;
}

// QSaveFile writes to a temporary file and renames it on commit, so a process polling for the path
// sees either no new file or the whole of it, never half.
bool writeFile(const QString &path, const QByteArray &data, QString &error)
{
    QSaveFile file(path);
    // The order matters: commit is reached only after a full write. On a failure before it the
    // destructor drops the temporary file and an earlier file at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Returns nullopt with the reason in error; main then ends without opening the HTTPS listener.
std::optional<QSslConfiguration> tlsConfiguration(const ServiceOptions &options, const QString &keyFolder, QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("this Qt has no TLS support");
        return std::nullopt;
    }
    QSslCertificate cert;
    QSslKey key;
    // An empty certPath selects a fresh pair made in keyFolder; keyPath is not looked at in that
    // case.
    const bool ok = options.certPath.isEmpty() ? SelfSignedCertificate::create(keyFolder, cert, key, error)
                                               : SelfSignedCertificate::load(options.certPath, options.keyPath, cert, key, error);
    if (!ok)
        return std::nullopt;
    // Only the certificate is exported, not the key. This happens before main writes the ports
    // file, so whoever waits for that file can read the certificate straight away.
    if (!options.writeCertPath.isEmpty() && !writeFile(options.writeCertPath, cert.toPem(), error))
        return std::nullopt;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    return tls;
}

// A listener that is off becomes JSON null, which a reader using toInt() sees as 0.
QJsonValue portValue(const HttpServer *server)
{
    return server ? QJsonValue(int(server->serverPort())) : QJsonValue();
}

QByteArray portText(const HttpServer *server)
{
    return server ? QByteArray::number(server->serverPort()) : QByteArray("off");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brivasto-devservice"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    ServiceOptions options;
    QString error;
    if (!ServiceOptions::parse(app.arguments(), options, error))
        return fail(error);
    if (options.quiet)
        QLoggingCategory::setFilterRules(QStringLiteral("brivasto.devservice.info=false\nbrivasto.devservice.debug=false"));

    // Every SIGTERM or Ctrl+C stops the service through its destructors
    // (temporary files removed), also one that follows another.
    QuitSignalWatcher signalWatcher({SIGTERM, SIGINT}, QuitSignalWatcher::EverySignal);
    // A client that goes away mid-reply must not end the service.
    ::signal(SIGPIPE, SIG_IGN);
    QObject::connect(&signalWatcher, &QuitSignalWatcher::quitSignalReceived, &app, [](int number) {
        qCInfo(lcDevService) << "stopping on signal" << number;
        QCoreApplication::quit();
    });

    // Private working folder: the generated key, and uploads unless --data-dir says otherwise.
    QTemporaryDir workDir(QDir::temp().filePath(QStringLiteral("brivasto-devservice-XXXXXX")));
    if (!workDir.isValid())
        return fail(QStringLiteral("cannot create a temporary folder: %1").arg(workDir.errorString()));
    // The default folder lies inside workDir and disappears with it; a folder given in the options
    // lies wherever the caller chose and keeps its jobs for a later run.
    const QString dataDir = options.dataDir.isEmpty() ? workDir.filePath(QStringLiteral("data")) : options.dataDir;
    if (!QDir().mkpath(dataDir))
        return fail(QStringLiteral("cannot create data folder %1").arg(dataDir));

    // Declared after workDir and before the listeners, so on every return path, early ones
    // included, the listeners are destroyed first and the folder last.
    DevService service(options, dataDir);
    // Faults are armed before any port opens, so even the first request meets them.
    if (!service.armFaults(options.faults, error))
        return fail(error);

    std::unique_ptr<HttpServer> http;
    std::unique_ptr<HttpServer> https;
    // Compared with Off (-1) and not with 0, because 0 is a valid choice that asks for a free
    // port. The check also keeps -1 from reaching the quint16 cast, where it would turn into
    // 65535.
    if (options.httpPort != ServiceOptions::Off) {
        http = std::make_unique<HttpServer>(service, std::nullopt);
        if (!http->listenOnLoopback(quint16(options.httpPort)))
            return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options.httpPort).arg(http->errorString()));
    }
    if (options.httpsPort != ServiceOptions::Off) {
        std::optional<QSslConfiguration> tls = tlsConfiguration(options, workDir.path(), error);
        if (!tls)
            return fail(error);
        https = std::make_unique<HttpServer>(service, tls);
        if (!https->listenOnLoopback(quint16(options.httpsPort)))
            return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options.httpsPort).arg(https->errorString()));
    }

    // Written only once the wanted listeners are open, so the file's appearance means ready and
    // its numbers are the real ports. With HTTP on a free port, say 40123, and HTTPS off it holds
    // http 40123, https null and the process id.
    if (!options.portsFile.isEmpty()) {
        const QJsonObject ports{{QStringLiteral("http"), portValue(http.get())},
                                {QStringLiteral("https"), portValue(https.get())},
                                {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
        if (!writeFile(options.portsFile, QJsonDocument(ports).toJson(QJsonDocument::Compact), error))
            return fail(error);
    }
    std::printf("devservice listening http=%s https=%s\n", portText(http.get()).constData(), portText(https.get()).constData());
    // Stdout is block buffered when it is a pipe, so without the flush a parent waiting for this
    // line would see nothing while the event loop runs.
    std::fflush(stdout);

    // Returns 0 after quit(), so a stop by signal counts as a normal exit.
    const int code = app.exec();
    // Listeners and their connections go first, then the jobs (waiting for
    // renders), then the temporary folder.
    https.reset();
    http.reset();
    return code;
}
