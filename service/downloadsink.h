#pragma once

#include <QFile>
#include <QString>

class QIODevice;

// Writes a downloaded result to disk without holding it in memory: the bytes
// go into a hidden part file beside the target, every write is checked,
// and only a complete file is renamed to its final name. A failed or
// abandoned download leaves nothing behind. The part file's name comes from
// the target alone (".<name>.brivasto.part"), so that one left by a crash
// is replaced by the next download of the same result.
class DownloadSink final
{
public:
    explicit DownloadSink(const QString &targetPath);
    ~DownloadSink();
    DownloadSink(const DownloadSink &) = delete;
    DownloadSink &operator=(const DownloadSink &) = delete;

    // Creates the part file, in place of one left by an earlier run. False
    // (errorText set) when it cannot.
    bool open();
    // Moves everything the device has buffered into the file. False once a
    // write has failed; later calls then do nothing.
    bool drain(QIODevice *source);
    bool failed() const { return !m_error.isEmpty(); }
    qint64 bytesWritten() const { return m_written; }
    QString partPath() const { return m_file.fileName(); }

    // Flushes and closes the part file, so that it can be checked before it
    // is given its name. False (errorText set, nothing left) on a failure.
    bool finishWriting();

    // Gives the complete file its name (finishing the writing first). With overwrite an existing target is
    // replaced in one step; otherwise an existing target is never touched:
    // with renameIfExists the next free "name (n).ext" is used, without it
    // the result is refused. Returns the path written, or empty (errorText).
    QString commit(bool overwrite, bool renameIfExists);

    QString errorText() const { return m_error; }

    // The first bytes written (up to `bytes`), read back from the part file
    // once the writing is finished.
    QByteArray head(int bytes) const;
    // Another final name for the file, before commit (the part file stays
    // where it is).
    void setTarget(const QString &targetPath) { m_target = targetPath; }
    QString target() const { return m_target; }

private:
    bool moveInPlace(const QString &finalPath, bool overwrite);
    void discard();

    QString m_target;
    QFile m_file;
    qint64 m_written = 0;
    bool m_committed = false;
    QString m_error;
};
