#pragma once

#include "app/steadyclock.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DownloadSink;
class StaleFileSweeper;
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
//
// A 401 to an authorised request drops the shared token it carried (unless
// it has been replaced meanwhile), so that the next queue pass signs in
// again. A result is written under its final name only once it is known to
// be audio: a success status, an audio Content-Type (or none), a non-empty
// body and, when a result check is set, the check's word on the complete
// file.
class WebAPI final : public QObject
{
    Q_OBJECT

public:
    // What kind of failure the last call ended with, for callers that
    // decide whether to try again.
    enum class Failure {
        None,
        Connection, // no complete reply: no connection, reset, cut short, timed out, interrupted
        Status,     // an HTTP error status (lastHttpStatus)
        BadReply,   // a success status with a body that is not what was asked for
        NotAudio,   // a result that is not audio; nothing was written
        Local,      // nothing sent, or nothing kept, for a reason on this side
    };

    // Decides whether a finished result file (its temporary name) is audio.
    // Runs on the requesting thread; false with the reason otherwise.
    using ResultCheck = std::function<bool(const QString &path, QString &reason)>;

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
    // gives -1 without a request and with an empty lastError. bodySent runs
    // once, on this thread, when the whole request body has gone out (from
    // then on the service may have made the job even if no reply arrives).
    qint32 submitFile(const std::string &path, qint32 presetId, bool acceptAnyway,
                      const std::function<void()> &bodySent = {});
    // The job object; empty on any failure.
    QJsonObject getJob(qint32 jobId);
    // Path actually written (see overwriteExisting, renameIfExists), or empty.
    std::string downloadResult(qint32 jobId, const std::string &targetPath);

    // Any thread. Ends the running upload or download; other requests run on.
    void abortCurrentRequest();
    // Any thread. Ends whatever request runs now, and every later one at
    // once, until resumeRequests (used when the program stops).
    void interruptRequests();
    void resumeRequests();
    void clearToken(const QString &expected, bool force);
    QString getToken() const;
    void setBaseUrl(const std::string &newUrl);
    std::string getBaseUrl() const { return baseUrl; }
    qint32 lastJobId() const { return m_lastJobId; }

    // A request that sends and receives nothing for this long is ended with
    // an error. Default 60 s; 0 disables the limit.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }
    // What that limit is measured on; null: the machine's clock.
    void setClock(std::shared_ptr<const SteadyClock> clock) { m_clock = std::move(clock); }

    // The check a downloaded result must pass before it gets its name; none:
    // only the status, the Content-Type and the size are checked.
    void setResultCheck(ResultCheck check) { m_resultCheck = std::move(check); }

    Failure lastFailure() const { return m_failure; }
    // The last call found no service at all: the connection was refused,
    // reset or timed out, or the host or the network could not be reached,
    // before any reply came. Not when the request was aborted or
    // interrupted, nor for a TLS failure or a reply cut short.
    bool networkLost() const { return m_networkLost; }
    // HTTP status of the last reply; 0 when there was none.
    int lastHttpStatus() const { return m_httpStatus; }
    // The last call was an authorised request refused with 401; the token
    // it carried is refusedToken().
    bool tokenRefused() const { return m_failure == Failure::Status && m_httpStatus == 401 && m_authorised; }
    QString refusedToken() const { return m_sentToken; }

    // Deletes the network objects now, on their own thread (a worker calls
    // this before its thread ends). A later request creates new ones.
    void releaseNetwork();

    // Read by callers directly. The byte counters are written on the
    // requesting thread and may be read from any other.
    std::atomic<qint64> uploadedBytes{0};
    std::atomic<qint64> downloadedBytes{0};
    // The size of the request body being sent and of the reply being
    // received, as the transfer reports them; 0 while not known.
    std::atomic<qint64> uploadTotalBytes{0};
    std::atomic<qint64> downloadTotalBytes{0};
    std::vector<std::string> presets;
    QString lastError;
    bool overwriteExisting = false;
    bool renameIfExists = true;

private:
    QUrl urlFor(const QString &path) const;
    bool refuseInsecure(const QUrl &url);
    QNetworkAccessManager *networkFor(std::unique_ptr<QNetworkAccessManager> &scoped);
    // Runs the reply to its end; true when it succeeded, else lastError set.
    bool await(QNetworkReply *reply, bool cancellable, DownloadSink *sink);
    // Adds the Authorization header with the shared token as it is now.
    void authorise(QNetworkRequest &request);
    // Forgets the outcome of the previous call.
    void beginCall();
    void fail(Failure kind, const QString &text);
    bool checkResult(DownloadSink &sink);
    void watchTransfer(QNetworkReply *reply);

    QString email;
    QString password;
    QNetworkAccessManager *manager = nullptr;
    std::string baseUrl;
    qint32 m_lastJobId = 0;
    std::atomic_bool abortRequested{false};
    std::atomic_bool m_interrupted{false};
    int m_transferTimeoutMs = 60000;
    std::shared_ptr<const SteadyClock> m_clock;
    Failure m_failure = Failure::None;
    bool m_networkLost = false;
    int m_httpStatus = 0;
    bool m_authorised = false;
    QString m_sentToken;
    ResultCheck m_resultCheck;
    std::unique_ptr<StaleFileSweeper> m_leftovers;
};
