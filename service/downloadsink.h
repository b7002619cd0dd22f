#pragma once

#include <QFile>
#include <QString>

class QIODevice;

// Writes a downloaded result to disk without holding it in memory: the bytes
// go into a hidden temporary file beside the target, every write is checked,
// and only a complete file is renamed to its final name. A failed or
// abandoned download leaves nothing behind.
class DownloadSink final
{
public:
    explicit DownloadSink(const QString &targetPath);
    ~DownloadSink();
    DownloadSink(const DownloadSink &) = delete;
    DownloadSink &operator=(const DownloadSink &) = delete;

    // Creates the temporary file. False (errorText set) when it cannot.
    bool open();
    // Moves everything the device has buffered into the file. False once a
    // write has failed; later calls then do nothing.
    bool drain(QIODevice *source);
    bool failed() const { return !m_error.isEmpty(); }
    qint64 bytesWritten() const { return m_written; }

    // Gives the complete file its name. With overwrite an existing target is
    // replaced in one step; otherwise an existing target is never touched:
    // with renameIfExists the next free "name (n).ext" is used, without it
    // the result is refused. Returns the path written, or empty (errorText).
    QString commit(bool overwrite, bool renameIfExists);

    QString errorText() const { return m_error; }

private:
    bool moveInPlace(const QString &finalPath, bool overwrite);
    void discard();

    QString m_target;
    QFile m_file;
    qint64 m_written = 0;
    bool m_committed = false;
    QString m_error;
};
