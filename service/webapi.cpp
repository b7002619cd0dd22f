#include "service/webapi.h"

#include "service/downloadsink.h"
#include "service/resultformat.h"
#include "service/servicelog.h"
#include "service/servicestate.h"
#include "app/stalefilesweeper.h"
#include "service/transferwatchdog.h"
#include "service/transportpolicy.h"
#include "service/webapireplies.h"
#include "service/webapirequests.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QUrl>

namespace {

const QString notAudio = QStringLiteral("The service returned no audio: ");

// Errors that say nothing answered at the other end: the service is down or
// the network is gone, which a later attempt may find mended.
bool isNetworkLoss(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

} // namespace

WebAPI::WebAPI(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , m_leftovers(std::make_unique<StaleFileSweeper>(StaleFileSweeper::Kind::DownloadParts))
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
    beginCall();
    if (email.isEmpty() || password.isEmpty()) {
        fail(Failure::Local, QStringLiteral("400 - No username/password"));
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
    QString error;
    if (!webapireplies::parseLogin(reply->readAll(), token, error)) {
        fail(Failure::BadReply, error);
        return false;
    }
    servicestate::setSharedToken(token);
    qCDebug(lcService) << "Token set: ";
    return true;
}

bool WebAPI::getPresets()
{
    beginCall();
    const QUrl url = urlFor(QStringLiteral("/AudioPresets"));
    if (refuseInsecure(url))
        return false;
    QNetworkRequest request = webapirequests::jsonRequest(url);
    authorise(request);
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->get(request));
    if (!await(reply.get(), false, nullptr))
        return false;

    QString error;
    if (!webapireplies::parsePresets(reply->readAll(), presets, error)) {
        fail(Failure::BadReply, error);
        return false;
    }
    return true;
}

qint32 WebAPI::submitFile(const std::string &path, qint32 presetId, bool acceptAnyway,
                          const std::function<void()> &bodySent)
{
    beginCall();
    const QString filePath = QString::fromStdString(path);
    const QString extension = webapirequests::extensionOf(filePath);
    const QByteArray contentType = webapirequests::contentTypeFor(extension);
    if (contentType.isEmpty()) {
        qCWarning(lcService) << "Unsupported file type:" << extension;
        m_failure = Failure::Local;
        return -1;
    }
    // Declared before the reply so that both outlive it.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcService) << "Cannot open file:" << file->errorString();
        m_failure = Failure::Local;
        return -1;
    }
    const QUrl url = urlFor(QStringLiteral("/Jobs"));
    if (refuseInsecure(url))
        return -1;
    const std::unique_ptr<QHttpMultiPart> body = webapirequests::uploadBody(
        file.get(), QFileInfo(filePath).fileName(), contentType, presetId, acceptAnyway);

    QNetworkRequest request = webapirequests::baseRequest(url);
    authorise(request);
    abortRequested = false;
    uploadedBytes = 0;
    downloadedBytes = 0;
    uploadTotalBytes = 0;
    downloadTotalBytes = 0;
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->post(request, body.get()));
    watchTransfer(reply.get());
    if (bodySent) {
        auto told = std::make_shared<bool>(false);
        connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), [bodySent, told](qint64 sent, qint64 total) {
            if (*told || total <= 0 || sent < total)
                return;
            *told = true;
            bodySent();
        });
    }
    if (!await(reply.get(), true, nullptr)) {
        qCDebug(lcService) << "Error" << lastError;
        return -1;
    }

    QString error;
    if (!webapireplies::parseSubmission(reply->readAll(), m_lastJobId, error)) {
        fail(Failure::BadReply, error);
        return -1;
    }
    return m_lastJobId;
}

QJsonObject WebAPI::getJob(qint32 jobId)
{
    beginCall();
    const QUrl url = urlFor(QStringLiteral("/Jobs/") + QString::number(jobId));
    if (refuseInsecure(url))
        return QJsonObject();
    QNetworkRequest request = webapirequests::jsonRequest(url);
    authorise(request);
    std::unique_ptr<QNetworkAccessManager> scoped;
    const std::unique_ptr<QNetworkReply> reply(networkFor(scoped)->get(request));
    if (!await(reply.get(), false, nullptr))
        return QJsonObject();

    QJsonObject json;
    QString error;
    if (!webapireplies::parseObject(reply->readAll(), json, error)) {
        fail(Failure::BadReply, error);
        qCDebug(lcService) << lastError;
        return QJsonObject();
    }
    // Without a status the reply says nothing about the job; read as status
    // 0 it would fail the file with no reason given.
    if (!json.value(QLatin1String("status")).isDouble()) {
        fail(Failure::BadReply, QStringLiteral("Job status not found in response"));
        qCDebug(lcService) << lastError;
        return QJsonObject();
    }
    return json;
}

std::string WebAPI::downloadResult(qint32 jobId, const std::string &targetPath)
{
    beginCall();
    const QUrl url = urlFor(QStringLiteral("/Jobs/") + QString::number(jobId) + QStringLiteral("/Result"));
    if (refuseInsecure(url))
        return std::string();
    const QString target = QString::fromStdString(targetPath);
    // What a crash left in this folder goes before anything new is written.
    if (!target.isEmpty())
        m_leftovers->sweepOnce(QFileInfo(target).absolutePath());
    DownloadSink sink(target);
    if (!sink.open()) {
        fail(Failure::Local, sink.errorText());
        return std::string();
    }
    // The shared TLS settings here too, not Qt's defaults: the result comes
    // from the same service, so it must be checked against the same trusted
    // certificates and protocol floor as the requests before it.
    QNetworkRequest request = webapirequests::baseRequest(url);
    authorise(request);
    abortRequested = false;
    downloadedBytes = 0;
    downloadTotalBytes = 0;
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
        fail(Failure::Connection, QStringLiteral("%1 - Incomplete download: %2 of %3 bytes")
                                      .arg(m_httpStatus)
                                      .arg(sink.bytesWritten())
                                      .arg(announced.toLongLong()));
        return std::string();
    }
    if (!checkResult(sink))
        return std::string();
    // Named after what it holds (the bytes first, else the Content-Type).
    QString content = resultformat::fromHead(sink.head(16));
    if (content.isEmpty())
        content = resultformat::fromContentType(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    const QString named = resultformat::targetFor(target, content);
    const bool renamed = named != target;
    if (renamed) {
        qCDebug(lcService).noquote() << "The result holds" << content << "audio: saved as" << named;
        sink.setTarget(named);
    }
    // A name the client chose itself never replaces a file that is there.
    const QString written = sink.commit(overwriteExisting && !renamed, renameIfExists || renamed);
    if (written.isEmpty()) {
        fail(Failure::Local, sink.errorText());
        return std::string();
    }
    return written.toStdString();
}

bool WebAPI::checkResult(DownloadSink &sink)
{
    if (sink.bytesWritten() == 0) {
        fail(Failure::NotAudio, notAudio + QStringLiteral("the reply is empty"));
        return false;
    }
    if (!sink.finishWriting()) {
        fail(Failure::Local, sink.errorText());
        return false;
    }
    if (!m_resultCheck)
        return true;
    QString reason;
    if (m_resultCheck(sink.partPath(), reason))
        return true;
    fail(Failure::NotAudio, notAudio + reason);
    qCWarning(lcService).noquote() << lastError;
    return false;
}

void WebAPI::abortCurrentRequest()
{
    qCDebug(lcService) << "abortCurrentRequest only implemented for file submission/result download";
    abortRequested = true;
}

void WebAPI::interruptRequests()
{
    m_interrupted = true;
}

void WebAPI::resumeRequests()
{
    m_interrupted = false;
}

void WebAPI::beginCall()
{
    lastError.clear();
    m_failure = Failure::None;
    m_networkLost = false;
    m_httpStatus = 0;
    m_authorised = false;
}

void WebAPI::fail(Failure kind, const QString &text)
{
    m_failure = kind;
    lastError = text;
}

void WebAPI::authorise(QNetworkRequest &request)
{
    m_sentToken = servicestate::sharedToken();
    m_authorised = true;
    webapirequests::authorise(request, m_sentToken);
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
    fail(Failure::Local, transportpolicy::refusalText(url));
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
            if (total > 0)
                uploadTotalBytes = total;
            qCDebug(lcService) << "Uploaded:" << sent << "of" << total;
        }
        if (abortRequested)
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply](qint64 received, qint64 total) {
        downloadedBytes = received;
        downloadTotalBytes = total > 0 ? total : 0;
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
    TransferWatchdog watchdog(reply, m_transferTimeoutMs, cancellable ? &abortRequested : nullptr, &m_interrupted,
                              m_clock);
    const auto successful = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };
    // A result that says it is not audio is refused before a byte of it is
    // written.
    QByteArray refusedType;
    bool typeChecked = false;
    const auto acceptType = [reply, successful, &typeChecked, &refusedType] {
        if (typeChecked || !successful())
            return refusedType.isNull();
        typeChecked = true;
        const QByteArray type = reply->rawHeader("Content-Type");
        if (webapirequests::isAudioContentType(type))
            return true;
        refusedType = type;
        reply->abort();
        return false;
    };
    if (sink) {
        connect(reply, &QNetworkReply::metaDataChanged, reply, acceptType);
        // Small pieces straight to disk; an error body is never written.
        reply->setReadBufferSize(1024 * 1024);
        connect(reply, &QNetworkReply::readyRead, reply, [reply, sink, successful, acceptType] {
            if (successful() && acceptType() && !sink->drain(reply))
                reply->abort();
        });
    }
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (m_interrupted)
        reply->abort();
    if (!reply->isFinished())
        loop.exec();
    if (sink && reply->error() == QNetworkReply::NoError && successful() && acceptType())
        sink->drain(reply);

    m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    if (!refusedType.isNull()) {
        // Only the start of it: the header is the service's text.
        fail(Failure::NotAudio, notAudio + QStringLiteral("the reply is %1").arg(QString::fromUtf8(refusedType.left(100))));
        qCWarning(lcService).noquote() << lastError;
        return false;
    }
    if (watchdog.timedOut()) {
        fail(Failure::Connection, status + QStringLiteral(" - ") + watchdog.timeoutText());
        // A reply that began and then stalled is a cut transfer; no reply
        // at all in that time is a lost connection.
        m_networkLost = m_httpStatus == 0;
        return false;
    }
    if (sink && sink->failed()) {
        fail(Failure::Local, sink->errorText());
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(m_httpStatus >= 400 ? Failure::Status : Failure::Connection,
             status + QStringLiteral(" - ") + reply->errorString());
        m_networkLost = m_httpStatus == 0 && isNetworkLoss(reply->error()) && !m_interrupted
                        && !(cancellable && abortRequested);
        if (m_httpStatus == 401 && m_authorised) {
            // The next pass signs in again; a token another request has
            // put in place meanwhile stays.
            servicestate::clearSharedToken(m_sentToken, false);
            qCDebug(lcService) << "Token refused; signing in again";
        }
        return false;
    }
    if (status.startsWith(QLatin1Char('3'))) {
        // Not followed on purpose (see webapirequests::baseRequest).
        fail(Failure::Status, status + QStringLiteral(" - Redirect not followed"));
        return false;
    }
    return true;
}
