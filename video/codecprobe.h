#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class BackgroundTask;

// Asks ffmpeg for its version (checkCodec) off the owner's thread, on a
// BackgroundTask, and reports on the owner's thread. A probe started while
// an earlier one still runs replaces it: the earlier one is cancelled
// (ending its ffmpeg) and never reported, so only the folder asked about
// last is. Destroying the probe cancels and joins what still runs, within
// a tenth of a second or so even when ffmpeg hangs.
class CodecProbe final : public QObject
{
    Q_OBJECT

public:
    explicit CodecProbe(QObject *parent = nullptr);
    ~CodecProbe() override;

    void start(const QString &folder);
    // A probe started and not yet reported.
    bool isRunning() const { return m_reported != m_started; }

Q_SIGNALS:
    // found: the answer names ffmpeg; versionText: the whole answer.
    void finished(const QString &folder, bool found, const QString &versionText);

private:
    void runEnded(quint64 run, const QString &folder, bool found, const QString &versionText);

    std::vector<std::unique_ptr<BackgroundTask>> m_tasks;
    quint64 m_started = 0;
    quint64 m_reported = 0;
};
