#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// How a second start hands the files on its command line to the copy that
// already runs ("Open with" from a file manager while the client is up).
// The running copy listens on a local socket named after the same key and
// settings folder as its single-instance lock; a later start connects,
// sends the absolute paths and waits for the receipt before it exits.
//
// The socket lives in XDG_RUNTIME_DIR (the user's own folder) where there
// is one, else in the temporary folder with the user id in its name; it is
// open to its owner only, and a sender never talks to a socket that
// another user owns.
//
// A request is a fixed head (a tag and the payload's length) and the
// payload, the file list; an empty list only asks the running copy to come
// to the front. What a connection may cost is bounded: a request over
// maxRequestBytes, or a connection that sends nothing for the idle time, is
// dropped, and at most maxConnections are served at a time. The payload is
// read once it is complete, so a request sent in small pieces costs what
// its size does.
class OpenFilesChannel final : public QObject
{
    Q_OBJECT

public:
    // settingsFolder: as for SingleInstanceGuard (empty: the client's own).
    explicit OpenFilesChannel(const QString &key, QObject *parent = nullptr, const QString &settingsFolder = QString());
    ~OpenFilesChannel() override;
    OpenFilesChannel(const OpenFilesChannel &) = delete;
    OpenFilesChannel &operator=(const OpenFilesChannel &) = delete;

    // The running copy: replaces a socket left by a copy that died (call it
    // only while holding the single-instance guard). False when it cannot
    // listen; the client then runs without receiving files.
    bool listen();
    QString socketPath() const { return m_path; }

    static constexpr qint64 maxRequestBytes = 1024 * 1024;
    static constexpr int maxConnections = 16;
    static constexpr int defaultIdleTimeoutMs = 5000;
    // How long a connection may send nothing before it is dropped.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }

    // A later start: hands files to the running copy (in as many requests
    // as their size needs), which comes to the front; with no files it only
    // comes to the front. True once that copy confirmed every request;
    // false with the reason in error otherwise.
    static bool sendFiles(const QString &key, const QStringList &files, int timeoutMs, QString &error,
                          const QString &settingsFolder = QString());

    static QString socketPathFor(const QString &key, const QString &settingsFolder = QString());

Q_SIGNALS:
    // In the running copy, once per start that handed files over.
    void filesReceived(const QStringList &files);
    // In the running copy, once per request of a later start (with files or
    // without): the client is to come to the front.
    void activationRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);
    static bool sendRequest(const QString &path, const QStringList &files, const QDeadlineTimer &deadline,
                            QString &error);

    QString m_path;
    QLocalServer *m_server = nullptr;
    int m_connections = 0;
    int m_idleTimeoutMs = defaultIdleTimeoutMs;
};
