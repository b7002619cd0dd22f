/*
 * Locates ffmpeg, probes it by running it with -version, and keeps the last folder and answer in
 * two globals. checkCodec() uses neither global, which lets CodecProbe call it on a worker; the
 * functions that do use them assert the GUI thread instead of locking. One setCodecFolder() probes
 * and stores in a single blocking call, the other only stores an answer obtained elsewhere.
 */
#include "video/videocodec.h"

#include "video/videolog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

// Longest the version probe waits for the program to start, and for its
// whole answer. A program that keeps talking must not hold the GUI forever.
constexpr int probeTimeoutMs = 30000;
// How often a probe waiting for output looks at its cancel request.
constexpr int cancelCheckMs = 100;

QString g_codecFolder;
QString g_codecVersionText;

void assertGuiThread()
{
    // Without an application object there is no GUI thread to compare with, so the check passes.
    Q_ASSERT_X(!QCoreApplication::instance()
                   || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "videocodec", "the codec state belongs to the GUI thread");
}

} // namespace

QString ffmpegExecutable(const QString &folder)
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    // Only the PATH search checks that the program exists; a wrong folder shows up later, when the
    // start fails.
    if (folder.isEmpty())
        return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return folder + QLatin1Char('/') + name;
}

bool checkCodec(const QString &folder, QString &versionText, const std::function<bool()> &cancelled)
{
    versionText.clear();
    const QString program = ffmpegExecutable(folder);
    if (program.isEmpty()) {
        qCDebug(lcVideo) << "No ffmpeg on PATH";
        return false;
    }

    QProcess process;
    // The answer is caught whichever channel the program prints it on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("-version")}, QIODevice::ReadWrite);
    if (!process.waitForStarted(probeTimeoutMs)) {
        qCDebug(lcVideo) << "ffmpeg did not start:" << program << process.errorString();
        return false;
    }

    QByteArray output;
    const QDeadlineTimer deadline(probeTimeoutMs);
    bool stopped = false;
    while (!deadline.hasExpired()) {
        if (cancelled && cancelled()) {
            stopped = true;
            break;
        }
        // Short waits bring the loop back to cancelled(); with 40 ms left before the deadline the
        // slice is 40 ms instead of 100.
        const int sliceMs = int(std::min<qint64>(cancelCheckMs, deadline.remainingTime()));
        if (process.waitForReadyRead(sliceMs))
            output += process.readAll();
        else if (process.state() == QProcess::NotRunning || process.waitForFinished(sliceMs))
            break; // a closed output returns at once: wait for the end instead
    }
    // Output that arrived during waitForFinished() has not been read by the loop.
    output += process.readAll();
    if (process.state() != QProcess::NotRunning) {
        // Not ffmpeg, or hung: never leave it running behind the probe.
        process.kill();
        process.waitForFinished(5000);
        output += process.readAll();
    }

    versionText = QString::fromUtf8(output);
    qCDebug(lcVideo).noquote() << versionText;
    // A cancelled probe fails even when the words have already arrived.
    return !stopped && versionText.contains(QLatin1String("ffmpeg version"));
}

void setCodecFolder(const QString &folder)
{
    assertGuiThread();
    QString versionText;
    // The result can be dropped because codecIsValid() repeats the same test on the stored text.
    // The folder is remembered even when the probe failed.
    checkCodec(folder, versionText);
    setCodecFolder(folder, versionText);
}

void setCodecFolder(const QString &folder, const QString &versionText)
{
    assertGuiThread();
    g_codecFolder = folder;
    g_codecVersionText = versionText;
}

bool codecIsValid()
{
    assertGuiThread();
    qCDebug(lcVideo) << "codec folder" << g_codecFolder;
    return g_codecVersionText.contains(QLatin1String("ffmpeg version"));
}

QString codecFolder()
{
    assertGuiThread();
    return g_codecFolder;
}

QString codecVersionText()
{
    assertGuiThread();
    return g_codecVersionText;
}
