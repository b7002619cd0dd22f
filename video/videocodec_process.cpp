/*
 * Runs one ffmpeg command as a child process and records how it ended. init_Decoder() and
 * init_Encoder() build the arguments and hand them to start(), which creates the process and
 * blocks until it is running. Its finished signal then leads to processFinished(), which stores
 * the exit code, and getJobStatus() turns the stored fields into a status. m_process is never
 * reset, so it also marks the object as used. start() reads codecFolder(), which ties it to the
 * GUI thread.
 */
#include "video/videocodec_process.h"

#include "video/videocodec.h"
#include "video/videolog.h"

#include <QDir>
#include <QFileInfo>

#include "app/ywutil.h"

namespace {

constexpr int startTimeoutMs = 30000;

// ffmpeg reads a name that starts with "-" as an option and one that starts
// with "word:" as a protocol. An absolute path can be neither, so a file's
// name never changes what the command does.
QString ffmpegPathArgument(const QString &path)
{
    // With "/v" as the current folder, "-a.mp4" becomes "/v/-a.mp4".
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

videoCodec_Process::videoCodec_Process(QObject *parent)
    : QObject(parent)
{
}

videoCodec_Process::~videoCodec_Process()
{
    if (!m_process)
        return;
    // The run is abandoned: no late finished signal into a dying object, and
    // no ffmpeg left running without an owner.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool videoCodec_Process::init_Decoder(qint32 runId, const QString &source, const QString &wavTarget)
{
    // -vn leaves the picture out. With -nostdin ffmpeg cannot ask whether to overwrite, so an
    // existing target makes the run fail instead of hang.
    const QStringList arguments{QStringLiteral("-i"), ffmpegPathArgument(source),
                                QStringLiteral("-nostdin"), QStringLiteral("-vn"),
                                QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                                ffmpegPathArgument(wavTarget)};
    return start(runId, Extraction, arguments, "init_Decoder");
}

bool videoCodec_Process::init_Encoder(qint32 runId, const QString &video, const QString &audio,
                                      const QString &target)
{
    // Must come before start(), since -y lets ffmpeg overwrite the file. A used object skips the
    // test and gets start()'s own refusal. Refusing here creates no process, so getJobStatus()
    // stays at StatusNone and the object can still be started.
    if (!m_process && targetIsAnInput(video, audio, target)) {
        m_id = runId;
        m_lastError = QStringLiteral("init_Encoder::target is one of the inputs");
        qCWarning(lcVideo).noquote() << m_lastError << target;
        return false;
    }
    // 0:v:0 is the first video stream of the first input and 1:a:0 the first audio stream of the
    // second, so the video's own sound is left out. The picture is copied without encoding it
    // again.
    const QStringList arguments{QStringLiteral("-i"), ffmpegPathArgument(video),
                                QStringLiteral("-i"), ffmpegPathArgument(audio),
                                QStringLiteral("-y"), QStringLiteral("-nostdin"),
                                QStringLiteral("-c:v"), QStringLiteral("copy"),
                                QStringLiteral("-map"), QStringLiteral("0:v:0"),
                                QStringLiteral("-map"), QStringLiteral("1:a:0"),
                                ffmpegPathArgument(target)};
    return start(runId, Muxing, arguments, "init_Encoder");
}

bool videoCodec_Process::start(qint32 runId, Mode mode, const QStringList &arguments, const char *caller)
{
    m_id = runId;
    if (m_process) {
        m_lastError = QString::fromLatin1(caller) + QStringLiteral("::process pointer is not empty");
        qCWarning(lcVideo).noquote() << m_lastError;
        return false;
    }
    m_mode = mode;
    m_finished = false;
    // Stays -1 until the process ends, so a failed start reads as StatusError once m_finished is
    // set.
    m_exitCode = -1;
    m_lastError.clear();
    m_process = std::make_unique<QProcess>();
    // Connected before the start, so that even a very short run is noticed.
    connect(m_process.get(), &QProcess::finished, this, &videoCodec_Process::processFinished);

    const QString program = ffmpegExecutable(codecFolder());
    qCDebug(lcVideo).noquote() << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    // m_process stays set, so this counts as a failed run, not as no run, and the object refuses
    // another start.
    if (program.isEmpty()) {
        m_lastError = QStringLiteral("ffmpeg not found");
        m_finished = true;
        return false;
    }
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(program, arguments, QIODevice::ReadWrite);
    if (m_process->waitForStarted(startTimeoutMs))
        return true;

    m_lastError = m_process->errorString();
    qCWarning(lcVideo) << "ffmpeg did not start:" << m_lastError;
    // Keeps the kill below from reaching processFinished(), which would replace the exit code of
    // -1.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    // A run that never started is over and failed; polling it must not
    // report it as still working.
    m_finished = true;
    return false;
}

bool videoCodec_Process::targetIsAnInput(const QString &video, const QString &audio, const QString &target)
{
    const QFileInfo out(target);
    for (const QString &input : {video, audio}) {
        const QFileInfo in(input);
        // Comparing text also works for a target that does not exist yet: "/v/x/../a.mp4" is
        // cleaned to "/v/a.mp4" and matches that input.
        if (ywutil::isSamePath(QDir::cleanPath(in.absoluteFilePath()), QDir::cleanPath(out.absoluteFilePath())))
            return true;
        // Also through links or differently spelt paths to one existing file.
        if (in.exists() && out.exists() && in.canonicalFilePath() == out.canonicalFilePath())
            return true;
    }
    return false;
}

int videoCodec_Process::getJobStatus()
{
    if (!m_process)
        return StatusNone;
    // qCDebug evaluates its arguments only while debug output is on, so nothing may depend on this
    // read. It takes standard output while the run lasts; the error channel is left for
    // processFinished().
    qCDebug(lcVideo) << "getJobStatus std read" << m_process->readAll();
    if (!m_finished)
        return StatusWorking;
    return m_exitCode == 0 ? StatusReady : StatusError;
}

void videoCodec_Process::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // readAll() follows the current read channel, which is standard output until this switch.
    m_process->setReadChannel(QProcess::StandardError);
    const QByteArray errorOutput = m_process->readAll();
    qCDebug(lcVideo) << "Process finished with exit code" << exitCode << "and exit status" << exitStatus;
    qCDebug(lcVideo).noquote() << "StdERR" << QString::fromLocal8Bit(errorOutput) << "length"
                               << errorOutput.size();
    m_exitCode = exitCode;
    // From here on getJobStatus() goes by the exit code: 0 gives StatusReady, 1 gives StatusError.
    m_finished = true;
}
