// bench-guitick [--files N] [--ticks N]
//
// An offscreen main window, signed in to the development service (started
// here as a child, with jobs so slow that nothing finishes), with N queued
// files (1000 by default): four of them go to the service and stay Running,
// the rest wait. The queue tick is then timed over a few hundred calls
// (300 by default), with the event loop running between them as it does in
// the program. The tick that first sees the files, and creates their cards,
// is reported on its own. The last line reads
// "tick_ms_median=<n> tick_ms_max=<n>".

#include "devservicefixture.h"
#include "mainwindow.h"
#include "queuefilewidget.h"
#include "queuemanager.h"
#include "queuestates.h"
#include "settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr char benchEmail[] = "bench@brivasto.test";
constexpr char benchPassword[] = "bench-password";

// A quarter second of 8 kHz mono 16-bit sine.
bool writeWav(const QString &path)
{
    const quint32 frames = 2000;
    QByteArray bytes("RIFF");
    const auto u32 = [&bytes](quint32 v) { char b[4]; qToLittleEndian(v, b); bytes.append(b, 4); };
    const auto u16 = [&bytes](quint16 v) { char b[2]; qToLittleEndian(v, b); bytes.append(b, 2); };
    u32(36 + frames * 2);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(frames * 2);
    for (quint32 f = 0; f < frames; ++f)
        u16(quint16(qint16(6000.0 * std::sin(2.0 * M_PI * 440.0 * f / 8000.0))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

int countState(QueueManager &queue, int state)
{
    int n = 0;
    for (QueuedFile *file : queue.filesSnapshot())
        n += file->state() == state ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // The per-file debug lines would cost more than the tick itself.
    QLoggingCategory::setFilterRules(QStringLiteral("brivasto.*.debug=false"));

    int fileCount = 1000;
    int tickCount = 300;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--files"))
            fileCount = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--ticks"))
            tickCount = std::max(1, args.at(++i).toInt());
    }

    QTemporaryDir config;
    QTemporaryDir files;
    if (!config.isValid() || !files.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    DevServiceFixture::Options options;
    options.accounts = {QStringLiteral("%1:%2:100000").arg(QLatin1String(benchEmail), QLatin1String(benchPassword))};
    options.jobSeconds = 3600; // nothing finishes while we measure
    DevServiceFixture service(options);
    if (!service.start()) {
        std::fprintf(stderr, "devservice: %s\n", qPrintable(service.errorString()));
        return 1;
    }

    int rc = 0;
    {
        QueueManager queue;
        if (!queue.createSessions(service.httpUrl().toStdString(), QueueManager::maxSessions)) {
            std::fprintf(stderr, "sessions could not start\n");
            return 1;
        }
        Settings settings;
        settings.wUsername = benchEmail;
        settings.wPassword = benchPassword;
        settings.showFirstTime_AddWatchFolderDialog = false; // no folder wizard in the way

        for (int i = 0; i < fileCount; ++i) {
            const QString source = files.filePath(QStringLiteral("take%1.wav").arg(i, 4, 10, QLatin1Char('0')));
            if (!writeWav(source)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
                return 1;
            }
            const QString destination = files.filePath(QStringLiteral("take%1 - Unchanged.wav").arg(i, 4, 10, QLatin1Char('0')));
            if (!queue.addFileToQueue(source, 10, destination, QStringLiteral("103: Unchanged"), FileOptions())) {
                std::fprintf(stderr, "cannot queue %s: %s\n", qPrintable(source), queue.lastError().c_str());
                return 1;
            }
        }

        MainWindow window;
        window.setFileManagerOpener([](const QString &) {});
        window.setSettings(&settings);
        window.setQueueManager(&queue);
        window.init();
        window.show();
        // Only the ticks called here run, so each one is timed.
        for (QTimer *timer : window.findChildren<QTimer *>())
            if (timer->interval() == 100)
                timer->stop();

        const auto tick = [&window] { QMetaObject::invokeMethod(&window, "tmr_queueManager_Tick"); };

        QElapsedTimer clock;
        clock.start();
        tick();
        const double firstTickMs = elapsedMs(clock);

        // Until every file has its card (new cards come a batch per tick)
        // and every session carries a file to the service.
        const int wanted = std::min(fileCount, QueueManager::maxSessions);
        const auto cards = [&window] { return int(window.findChildren<QueueFileWidget *>().size()); };
        QElapsedTimer settle;
        settle.start();
        while ((countState(queue, FileState::Running) < wanted || cards() < fileCount)
               && settle.elapsed() < 30000) {
            tick();
            runEvents(20);
        }
        const int running = countState(queue, FileState::Running);

        std::vector<double> times;
        times.reserve(std::size_t(tickCount));
        for (int i = 0; i < tickCount; ++i) {
            runEvents(10);
            clock.restart();
            tick();
            times.push_back(elapsedMs(clock));
        }
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                                : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
        const double maximum = sorted.back();

        std::printf("files=%d running=%d waiting=%d ticks=%d\n", fileCount, running,
                    countState(queue, FileState::Waiting), tickCount);
        std::printf("first_tick_ms=%.3f (creates the first cards of %d)\n", firstTickMs, fileCount);
        std::printf("tick_ms_p90=%.3f\n", sorted[std::size_t(double(sorted.size() - 1) * 0.9)]);
        std::printf("tick_ms_median=%.3f tick_ms_max=%.3f\n", median, maximum);
        std::fflush(stdout);
        if (running < wanted)
            rc = 2;
    }
    service.stop();
    return rc;
}
