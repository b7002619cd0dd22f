#include "webapi.h"

#include "downloadsink.h"
#include "servicelog.h"
#include "servicestate.h"
#include "transferwatchdog.h"
#include "transportpolicy.h"
#include "webapireplies.h"
#include "webapirequests.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QUrl>

WebAPI::WebAPI(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
{
    initTls();
}

WebAPI::~WebAPI()
{
    qCDebug(lcService) << "~WebApi " << this;
}

bool WebAPI::initTls(const QString &extraCaFile)
{
    if (!servicestate::initSharedTls())
        return false;
    return extraCaFile.isEmpty() || servicestate::addTrustedCaCertificates(extraCaFile);
}

bool WebAPI::login(const QString &email, const QString &password)
{
    qCDebug(lcService) << "WebAPI::login" << email << "***";
    if (email.isEmpty() || password.isEmpty()) {
        lastError = QStringLiteral("400 - No username/password");
        return false;
    }
    this->email = email;
    this->password = password;

    const QUrl url = urlFor(QStringLiteral("/Login"));
    if (refuseInsecure(url))
        return false;
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(
        networkFor(scoped)->post(webapirequests::jsonRequest(url), webapirequests::loginBody(email, password)));
    if (!await(reply.get(), false, nullptr))
        return false;

    QString token;
    if (!webapireplies::parseLogin(reply->readAll(), token, lastError))
        return false;
    servicestate::setSharedToken(token);
    qCDebug(lcService) << "Token set: ";
    return true;
}

bool WebAPI::getPresets()
{
    const QUrl url = urlFor(QStringLiteral("/AudioPresets"));
    if (refuseInsecure(url))
        return false;
    QNetworkRequest request = webapirequests::jsonRequest(url);
    sentToken = webapirequests::authorise(request);
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->get(request));
    if (!await(reply.get(), false, nullptr))
        return false;

    return webapireplies::parsePresets(reply->readAll(), presets, lastError);
}

qint32 WebAPI::submitFile(const std::string &path, qint32 presetId, bool acceptAnyway)
{
    lastError.clear();
    const QString filePath = QString::fromStdString(path);
    const QString extension = webapirequests::extensionOf(filePath);
    const QByteArray contentType = webapirequests::contentTypeFor(extension);
    if (contentType.isEmpty()) {
        qCWarning(lcService) << "Unsupported file type:" << extension;
        return -1;
    }
    // Declared before the reply so that both outlive it.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcService) << "Cannot open file:" << file->errorString();
        return -1;
    }
    const QUrl url = urlFor(QStringLiteral("/Jobs"));
    if (refuseInsecure(url))
        return -1;
    const std::unique_ptr<QHttpMultiPart> body = webapirequests::uploadBody(
        file.get(), QFileInfo(filePath).fileName(), contentType, presetId, acceptAnyway);

    QNetworkRequest request = webapirequests::baseRequest(url);
    sentToken = webapirequests::authorise(request);
    abortRequested = false;
    uploadedBytes = 0;
    downloadedBytes = 0;
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->post(request, body.get()));
    watchTransfer(reply.get());
    if (!await(reply.get(), true, nullptr)) {
        qCDebug(lcService) << "Error" << lastError;
        return -1;
    }

    if (!webapireplies::parseSubmission(reply->readAll(), m_lastJobId, lastError))
        return -1;
    return m_lastJobId;
}

QJsonObject WebAPI::getJob(qint32 jobId)
{
    const QUrl url = urlFor(QStringLiteral("/Jobs/") + QString::number(jobId));
    if (refuseInsecure(url))
        return QJsonObject();
    QNetworkRequest request = webapirequests::jsonRequest(url);
    sentToken = webapirequests::authorise(request);
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->get(request));
    if (!await(reply.get(), false, nullptr))
        return QJsonObject();

    QJsonObject json;
    if (!webapireplies::parseObject(reply->readAll(), json, lastError)) {
        qCDebug(lcService) << lastError;
        return QJsonObject();
    }
    return json;
}

std::string WebAPI::downloadResult(qint32 jobId, const std::string &targetPath)
{
    const QUrl url = urlFor(QStringLiteral("/Jobs/") + QString::number(jobId) + QStringLiteral("/Result"));
    if (refuseInsecure(url))
        return std::string();
    DownloadSink sink(QString::fromStdString(targetPath));
    if (!sink.open()) {
        lastError = sink.errorText();
        return std::string();
    }
    // The shared TLS settings here too, not Qt's defaults: the result comes
    // from the same service, so it must be checked against the same trusted
    // certificates and protocol floor as the requests before it.
    QNetworkRequest request = webapirequests::baseRequest(url);
    sentToken = webapirequests::authorise(request);
    abortRequested = false;
    downloadedBytes = 0;
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->get(request));
    watchTransfer(reply.get());
    if (!await(reply.get(), true, &sink)) {
        qCDebug(lcService) << "Error" << lastError;
        return std::string();
    }

    // Qt reports a connection that closed early as an error; this also
    // catches a peer that announced more bytes than it sent.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() != sink.bytesWritten()) {
        // The status stays at the front, as on every other service failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        lastError = QStringLiteral("%1 - Incomplete download: %2 of %3 bytes")
                        .arg(status)
                        .arg(sink.bytesWritten())
                        .arg(announced.toLongLong());
        return std::string();
    }
    const QString written = sink.commit(overwriteExisting, renameIfExists);
    if (written.isEmpty()) {
        lastError = sink.errorText();
        return std::string();
    }
    return written.toStdString();
}

void WebAPI::abortCurrentRequest()
{
    qCDebug(lcService) << "abortCurrentRequest only implemented for file submission/result download";
    abortRequested = true;
}

void WebAPI::clearToken(const QString &expected, bool force)
{
    servicestate::clearSharedToken(expected, force);
}

QString WebAPI::getToken() const
{
    return servicestate::sharedToken();
}

void WebAPI::setBaseUrl(const std::string &newUrl)
{
    if (!baseUrl.empty())
        qCDebug(lcService) << "Host replaced from: " << baseUrl.c_str() << " to  " << newUrl.c_str();
    baseUrl = newUrl;
}

void WebAPI::releaseNetwork()
{
    delete manager;
    manager = nullptr;
}

QUrl WebAPI::urlFor(const QString &path) const
{
    return QUrl(QString::fromStdString(baseUrl) + path, QUrl::TolerantMode);
}

bool WebAPI::refuseInsecure(const QUrl &url)
{
    if (transportpolicy::maySendSecrets(url))
        return false;
    lastError = transportpolicy::refusalText(url);
    qCWarning(lcService) << lastError;
    return true;
}

QNetworkAccessManager *WebAPI::networkFor(std::unique_ptr<QNetworkAccessManager> &scoped)
{
    if (manager && manager->thread() == QThread::currentThread())
        return manager;
    if (!manager && thread() == QThread::currentThread()) {
        manager = new QNetworkAccessManager(this);
        return manager;
    }
    // A network access manager must not be used from a thread other than
    // its own; this call gets one of its own, gone when the call returns.
    scoped = std::make_unique<QNetworkAccessManager>();
    return scoped.get();
}

void WebAPI::watchTransfer(QNetworkReply *reply)
{
    // The reply is the context, not this object: a call from a thread other
    // than this object's must have its handlers run on the calling thread.
    connect(reply, &QNetworkReply::uploadProgress, reply, [this, reply](qint64 sent, qint64 total) {
        // Qt closes a finished upload with a (0, 0) notice; the count of
        // what was sent is worth more to the caller than that.
        if (sent != 0 || total != 0) {
            uploadedBytes = sent;
            qCDebug(lcService) << "Uploaded:" << sent << "of" << total;
        }
        if (abortRequested)
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply](qint64 received, qint64 total) {
        downloadedBytes = received;
        qCDebug(lcService) << "Downloaded:" << received << "of" << total;
        if (abortRequested)
            reply->abort();
    });
}

bool WebAPI::await(QNetworkReply *reply, bool cancellable, DownloadSink *sink)
{
    // The loop first: on a thread not started by QThread it is what gives
    // the thread an event dispatcher, which the watchdog's timer needs.
    QEventLoop loop;
    TransferWatchdog watchdog(reply, m_transferTimeoutMs, cancellable ? &abortRequested : nullptr);
    const auto successful = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };
    if (sink) {
        // Small pieces straight to disk; an error body is never written.
        reply->setReadBufferSize(1024 * 1024);
        connect(reply, &QNetworkReply::readyRead, reply, [reply, sink, successful] {
            if (successful() && !sink->drain(reply))
                reply->abort();
        });
    }
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (sink && reply->error() == QNetworkReply::NoError && successful())
        sink->drain(reply);

    const QString status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    if (watchdog.timedOut()) {
        lastError = status + QStringLiteral(" - ") + watchdog.timeoutText();
        return false;
    }
    if (sink && sink->failed()) {
        lastError = sink->errorText();
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        lastError = status + QStringLiteral(" - ") + reply->errorString();
        return false;
    }
    if (status.startsWith(QLatin1Char('3'))) {
        // Not followed on purpose (see webapirequests::baseRequest).
        lastError = status + QStringLiteral(" - Redirect not followed");
        return false;
    }
    return true;
}
