#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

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

    // A later start: hands files to the running copy. True once that copy
    // confirmed it has them; false with the reason in error otherwise.
    static bool sendFiles(const QString &key, const QStringList &files, int timeoutMs, QString &error,
                          const QString &settingsFolder = QString());

    static QString socketPathFor(const QString &key, const QString &settingsFolder = QString());

Q_SIGNALS:
    // In the running copy, once per start that handed files over.
    void filesReceived(const QStringList &files);

private:
    void readRequest(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
};
