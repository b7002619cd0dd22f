/*
 * Runs the service as a child process and steers it over HTTP, for tests. start() and restart()
 * both go through launch(), which spawns the program, waits for its ports file and reads its
 * certificate; the URLs and the trusting TLS configuration mean something only after that. The
 * calls that change or query the running service pass through control(), which blocks in a nested
 * event loop until the answer comes. Operations report failure by their return value, with the
 * reason kept in m_error. The temporary folder outlives a restart, so the service finds its data
 * again.
 */
#include "devservicefixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

DevServiceFixture::DevServiceFixture()
    : DevServiceFixture(Options())
{
}

DevServiceFixture::DevServiceFixture(Options options)
    : m_options(std::move(options))
{
}

DevServiceFixture::~DevServiceFixture()
{
    // The manager goes first, so its connections close while the service is still up. The
    // temporary folder is a member and is removed after this body, when the process has ended.
    m_network.reset();
    stop();
}

QString DevServiceFixture::executablePath()
{
    return QStringLiteral(BRIVASTO_DEVSERVICE_EXE);
}

QString DevServiceFixture::fixtureCertificatePath()
{
    // The folder macro must expand to a string literal, since it is joined to the file name at
    // compile time.
    return QStringLiteral(BRIVASTO_DEVSERVICE_CERT_DIR "/testcert.pem");
}

QString DevServiceFixture::fixtureKeyPath()
{
    return QStringLiteral(BRIVASTO_DEVSERVICE_CERT_DIR "/testkey.pem");
}

bool DevServiceFixture::start(int timeoutMs)
{
    // Must come before m_dir is replaced: the assignment deletes the previous folder, which a
    // running service would still be using.
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // Port 0 lets the service pick free ports, so several fixtures can run side by side.
    return launch(0, 0, timeoutMs);
}

// Keeps the folder and the port numbers, so stored jobs and the URLs a client already holds stay
// valid. A launch that got no ports leaves both at 0, and then only start() will do.
bool DevServiceFixture::restart(int timeoutMs)
{
    if (!m_dir || (m_httpPort == 0 && m_httpsPort == 0)) {
        m_error = QStringLiteral("the service was never started");
        return false;
    }
    stop();
    return launch(m_httpPort, m_httpsPort, timeoutMs);
}

bool DevServiceFixture::launch(quint16 httpPort, quint16 httpsPort, int timeoutMs)
{
    m_error.clear();
    // The parameters are copies, so restart() can pass these very members and the old numbers
    // survive the clearing.
    m_httpPort = m_httpsPort = 0;
    const QString portsFile = m_dir->filePath(QStringLiteral("ports.json"));
    // After a restart the earlier run's file is still there; the loop below would take it for the
    // new service's report.
    QFile::remove(portsFile);
    QStringList args{QStringLiteral("--ports-file"), portsFile,
                     QStringLiteral("--job-seconds"), QString::number(m_options.jobSeconds),
                     QStringLiteral("--data-dir"), m_dir->filePath(QStringLiteral("data"))};
    if (m_options.http)
        args << QStringLiteral("--http-port") << QString::number(httpPort);
    if (m_options.https) {
        m_certificatePath = m_options.generatedCertificate ? m_dir->filePath(QStringLiteral("cert.pem")) : fixtureCertificatePath();
        args << QStringLiteral("--https-port") << QString::number(httpsPort);
        if (m_options.generatedCertificate)
            args << QStringLiteral("--write-cert") << m_certificatePath;
        else
            args << QStringLiteral("--cert") << fixtureCertificatePath() << QStringLiteral("--key") << fixtureKeyPath();
    }
    for (const QString &account : m_options.accounts)
        args << QStringLiteral("--account") << account;
    for (const QString &fault : m_options.faults)
        args << QStringLiteral("--fault") << fault;
    // Log output can be turned on without rebuilding by setting the variable to a nonzero number;
    // unset or not a number counts as 0.
    if (!m_options.verbose && qEnvironmentVariableIntValue("BRIVASTO_DEVSERVICE_VERBOSE") == 0)
        args << QStringLiteral("--quiet");
    args << m_options.extraArguments;

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(executablePath());
    m_process->setArguments(args);
    // The child's output goes straight to ours, so a full pipe never blocks it.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child between fork and exec, and the setting survives the exec, so a crashed
    // test leaves no service behind. Linux ties the signal to the thread that forked, so that
    // thread has to live as long as the service.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executablePath(), m_process->errorString());
        m_process.reset();
        return false;
    }

    // The clock starts anew here, after the wait for the process start, so a launch can take up to
    // about twice timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(portsFile);
        // The service puts the file in place by a rename, so once it opens its content is
        // complete. A null port reads as 0.
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject ports = QJsonDocument::fromJson(file.readAll()).object();
            m_httpPort = quint16(ports.value(QLatin1String("http")).toInt());
            m_httpsPort = quint16(ports.value(QLatin1String("https")).toInt());
            break;
        }
        // Serves both as the 20 ms pause between polls and as the check for a service that gave up
        // early, for example on a bad option, so that the full timeout is not waited out.
        if (m_process->waitForFinished(20)) {
            m_error = QStringLiteral("the service ended at start (exit code %1)").arg(m_process->exitCode());
            m_process.reset();
            return false;
        }
    }
    if (m_httpPort == 0 && m_httpsPort == 0) {
        m_error = QStringLiteral("the service did not report its ports in time");
        stop();
        return false;
    }
    // The service exports a generated certificate before it writes the ports file, so the file can
    // be read here without another wait.
    if (m_options.https) {
        QFile certFile(m_certificatePath);
        if (certFile.open(QIODevice::ReadOnly))
            m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        if (m_certificate.isNull()) {
            m_error = QStringLiteral("cannot read the service certificate %1").arg(m_certificatePath);
            stop();
            return false;
        }
    }
    return true;
}

// True when there was nothing to stop or the service exited with code 0. The ports are left as
// they are because restart() needs them.
bool DevServiceFixture::stop()
{
    if (!m_process)
        return true;
    bool clean = true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Without an end to this wait a hung service would block the test run; with the kill below
        // the worst case is about 15 seconds.
        if (!m_process->waitForFinished(10000)) {
            m_error = QStringLiteral("the service did not end on SIGTERM");
            m_process->kill();
            m_process->waitForFinished(5000);
            clean = false;
        }
    }
    // Also reached when the service had already ended by itself, so an earlier crash makes stop()
    // return false too.
    if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0) {
        m_error = QStringLiteral("the service ended with exit code %1").arg(m_process->exitCode());
        clean = false;
    }
    m_process.reset();
    return clean;
}

bool DevServiceFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString DevServiceFixture::httpUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString DevServiceFixture::httpsUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort);
}

// Replaces the system's authorities with this one certificate, so a connection to any other server
// fails verification. Call it after a successful launch with HTTPS on.
QSslConfiguration DevServiceFixture::trustingConfiguration() const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({m_certificate});
    return tls;
}

// A call from another thread replaces the manager, so do not hold on to the reference across
// threads.
QNetworkAccessManager &DevServiceFixture::network()
{
    // The manager must belong to the thread that uses it.
    if (!m_network || m_network->thread() != QThread::currentThread())
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

// Uses plain HTTP when that listener is on, otherwise HTTPS. The body is sent only with POST, and
// reply may be null.
bool DevServiceFixture::control(const QByteArray &method, const QString &action, const QJsonObject &body, QJsonObject *reply)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the service is not running");
        return false;
    }
    const bool plain = m_httpPort != 0;
    QNetworkRequest request(QUrl((plain ? httpUrl() : httpsUrl()) + QStringLiteral("/_control/") + action));
    if (!plain)
        request.setSslConfiguration(trustingConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray data = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    QNetworkReply *networkReply = network().sendCustomRequest(request, method, data);
    QEventLoop loop;
    QObject::connect(networkReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the loop after 10 seconds even without an answer; isFinished() below tells the two
    // cases apart.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Sendcustomrequest leaves the reply to the caller; from here it is deleted on every return
    // path.
    std::unique_ptr<QNetworkReply> owned(networkReply);
    if (!networkReply->isFinished()) {
        networkReply->abort();
        m_error = QStringLiteral("control request %1 timed out").arg(action);
        return false;
    }
    // Read before the error check, because an error answer's body goes into the message as well.
    const QByteArray answer = networkReply->readAll();
    if (networkReply->error() != QNetworkReply::NoError) {
        m_error = QStringLiteral("control request %1 failed: %2 %3").arg(action, networkReply->errorString(), QString::fromUtf8(answer));
        return false;
    }
    if (reply)
        *reply = QJsonDocument::fromJson(answer).object();
    return true;
}

bool DevServiceFixture::addFault(const QJsonObject &rule)
{
    return control("POST", QStringLiteral("fault"), rule, nullptr);
}

bool DevServiceFixture::addFault(const QString &ruleText)
{
    QJsonObject rule;
    for (const QString &item : ruleText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Splits at the first equals sign only, and an item without one becomes a key with an
        // empty value: "a=1, b=x=y, c" gives a "1", b "x=y" and c "". All values are sent as
        // strings, numbers too.
        const int eq = item.indexOf(QLatin1Char('='));
        rule.insert(item.left(eq).trimmed(), eq < 0 ? QString() : item.mid(eq + 1).trimmed());
    }
    return addFault(rule);
}

bool DevServiceFixture::reset()
{
    return control("POST", QStringLiteral("reset"), {}, nullptr);
}

bool DevServiceFixture::setCredit(const QString &email, int credit)
{
    return control("POST", QStringLiteral("credit"), {{QStringLiteral("email"), email}, {QStringLiteral("credit"), credit}}, nullptr);
}

bool DevServiceFixture::setJobSeconds(double seconds)
{
    return control("POST", QStringLiteral("job-seconds"), {{QStringLiteral("seconds"), seconds}}, nullptr);
}

bool DevServiceFixture::finishJobs()
{
    return control("POST", QStringLiteral("finish-jobs"), {}, nullptr);
}

bool DevServiceFixture::revokeTokens()
{
    return control("POST", QStringLiteral("revoke-tokens"), {}, nullptr);
}

// A failed request gives an empty object, so lookups in it fall back to their defaults.
QJsonObject DevServiceFixture::state()
{
    QJsonObject reply;
    return control("GET", QStringLiteral("state"), {}, &reply) ? reply : QJsonObject();
}

// Gives -1 for an unknown email, a credit that is not a number or a failed state request.
int DevServiceFixture::credit(const QString &email)
{
    for (const QJsonValue &account : state().value(QLatin1String("accounts")).toArray()) {
        if (account[QLatin1String("email")].toString().compare(email, Qt::CaseInsensitive) == 0)
            return account[QLatin1String("credit")].toInt(-1);
    }
    return -1;
}

// An endpoint with no entry gives 0, and so does a failed state request.
int DevServiceFixture::requestCount(const QString &endpoint)
{
    return state().value(QLatin1String("requests")).toObject().value(endpoint).toInt();
}
