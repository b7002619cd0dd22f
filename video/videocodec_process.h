#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

// One ffmpeg run of a video task: either the extraction of the sound track
// to 16-bit PCM WAV or the muxing of processed audio into a copy of the
// picture. The run ends through the event loop (processFinished); callers
// poll getJobStatus. Each object carries exactly one run, so a finished
// object still refuses a second start.
class videoCodec_Process final : public QObject
{
    Q_OBJECT

public:
    enum Mode { NoRun = 0, Extraction = 1, Muxing = 2 };
    enum JobStatus { StatusNone = 0, StatusWorking = 1, StatusReady = 2, StatusError = 3 };

    explicit videoCodec_Process(QObject *parent = nullptr);
    ~videoCodec_Process() override;
    videoCodec_Process(const videoCodec_Process &) = delete;
    videoCodec_Process &operator=(const videoCodec_Process &) = delete;

    // Start "ffmpeg -i source -nostdin -vn -c:a pcm_s16le wavTarget". The
    // target must not exist (ffmpeg is not allowed to overwrite it).
    bool init_Decoder(qint32 runId, const QString &source, const QString &wavTarget);
    // Start "ffmpeg -i video -i audio -y -nostdin -c:v copy -map 0:v:0
    // -map 1:a:0 target"; target is overwritten. Refused when target is one
    // of the inputs, which would destroy that input.
    bool init_Encoder(qint32 runId, const QString &video, const QString &audio, const QString &target);

    // JobStatus: none without a process, working until it ended, then ready
    // for exit code 0 and error for any other code. A run that failed to
    // start counts as ended with an error.
    int getJobStatus();

    // True when target names the same file as video or audio.
    static bool targetIsAnInput(const QString &video, const QString &audio, const QString &target);

    qint32 id() const { return m_id; }
    bool finished() const { return m_finished; }
    qint32 exitCode() const { return m_exitCode; }
    qint32 mode() const { return m_mode; }
    QString lastError() const { return m_lastError; }

public Q_SLOTS:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    bool start(qint32 runId, Mode mode, const QStringList &arguments, const char *caller);

    qint32 m_id = 0;
    bool m_finished = false;
    qint32 m_exitCode = -1;
    std::unique_ptr<QProcess> m_process;
    qint32 m_mode = NoRun;
    QString m_lastError;
};
