#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class DownloadSink;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// The one component that talks to the audio-processing service. Every call
// blocks its thread in a local event loop until the reply has finished and
// reports failure through its result plus lastError, which starts with the
// HTTP status when there was one (" - ..." when the connection failed).
// The bearer token, the TLS settings and the API address chosen at log-in
// are process-wide (servicestate.h); an instance only keeps its own base URL.
// Use an instance from one thread at a time. Its network objects belong to
// the thread that created it; a call from any other thread runs on network
// objects made for that call.
class WebAPI final : public QObject
{
    Q_OBJECT

public:
    explicit WebAPI(QObject *parent = nullptr);
    ~WebAPI() override;
    WebAPI(const WebAPI &) = delete;
    WebAPI &operator=(const WebAPI &) = delete;

    // Sets the shared TLS configuration up (once per process); with a PEM
    // file its CA certificates are trusted in addition to the system ones.
    static bool initTls(const QString &extraCaFile = QString());

    bool login(const QString &email, const QString &password);
    // On success presets holds "<id>: <name>" entries; on failure it is kept.
    bool getPresets();
    // New job id, or -1. An unsupported extension or an unreadable file
    // gives -1 without a request and with an empty lastError.
    qint32 submitFile(const std::string &path, qint32 presetId, bool acceptAnyway);
    // The job object; empty on any failure.
    QJsonObject getJob(qint32 jobId);
    // Path actually written (see overwriteExisting, renameIfExists), or empty.
    std::string downloadResult(qint32 jobId, const std::string &targetPath);

    // Any thread. Ends the running upload or download; other requests run on.
    void abortCurrentRequest();
    void clearToken(const QString &expected, bool force);
    QString getToken() const;
    void setBaseUrl(const std::string &newUrl);
    std::string getBaseUrl() const { return baseUrl; }
    qint32 lastJobId() const { return m_lastJobId; }

    // A request that sends and receives nothing for this long is ended with
    // an error. Default 60 s; 0 disables the limit.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    // Deletes the network objects now, on their own thread (a worker calls
    // this before its thread ends). A later request creates new ones.
    void releaseNetwork();

    // Read by callers directly. The byte counters are written on the
    // requesting thread and may be read from any other.
    std::atomic<qint64> uploadedBytes{0};
    std::atomic<qint64> downloadedBytes{0};
    std::vector<std::string> presets;
    QString lastError;
    // The token the last authorised request carried; never logged.
    QString sentToken;
    bool overwriteExisting = false;
    bool renameIfExists = true;

private:
    QUrl urlFor(const QString &path) const;
    bool refuseInsecure(const QUrl &url);
    QNetworkAccessManager *networkFor(std::unique_ptr<QNetworkAccessManager> &scoped);
    // Runs the reply to its end; true when it succeeded, else lastError set.
    bool await(QNetworkReply *reply, bool cancellable, DownloadSink *sink);
    void watchTransfer(QNetworkReply *reply);

    QString email;
    QString password;
    QNetworkAccessManager *manager = nullptr;
    std::string baseUrl;
    qint32 m_lastJobId = 0;
    std::atomic_bool abortRequested{false};
    int m_transferTimeoutMs = 60000;
};
