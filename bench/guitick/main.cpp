// bench-guitick [--files N] [--ticks N] [--idle-seconds N] [--dark-theme] [--german] [--no-journal]
//
// An offscreen main window, signed in to the development service (started
// here as a child, with jobs so slow that nothing finishes), with N queued
// files (1000 by default): four of them go to the service and stay Running,
// the rest wait. Measured, in this order:
//   cards_ready_s  from the first tick that sees the files until every file
//                  has its card, the ticks coming every 100 ms as the
//                  window's timer sends them (cards_tick_ms_max: the
//                  longest of those ticks; cards_stall_ms_max: the longest
//                  time the event loop did not turn meanwhile, ticks and
//                  the card batches the window makes between them
//                  included);
//   tick_ms_*      a few hundred ticks (300 by default) once every card
//                  exists, with the event loop running between them;
//   rss_mb         the process's resident memory after those ticks;
//   idle_cpu_pct   the whole process's processor time (every thread) over
//                  a few seconds (5 by default) in which the window's own
//                  timers run and nothing changes, in percent of one core.
// A tick's time includes the events it posts for the window (layout and
// painting), which the event loop would run right after it. The last line
// reads "files=<n> cards_ready_s=<n> tick_ms_median=<n> tick_ms_max=<n>
// rss_mb=<n> idle_cpu_pct=<n> idle_wakeups_per_s=<n>". With --dark-theme
// the program's style sheet is installed, as the client does at start; with
// --german the German translation, as the client loads it for a German
// system (the cards' lines are then looked up in it on every tick). The
// queue writes to a journal as the program's does; --no-journal leaves it
// out, to compare.

#include "benchapplication.h"
#include "devservicefixture.h"
#include "queue/journal.h"
#include "ui/mainwindow.h"
#include "processfigures.h"
#include "ui/queuefilewidget.h"
#include "ui/translations.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/settings.h"
#include "program/startup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace processfigures;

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

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
    BenchApplication bench(argc, argv);
    QApplication &app = bench.app();

    int fileCount = 1000;
    int tickCount = 300;
    int idleSeconds = 5;
    bool withJournal = true;
    const QStringList args = app.arguments();
    if (args.contains(QLatin1String("--dark-theme")))
        installStyleSheet(app);
    if (args.contains(QLatin1String("--german")))
        installTranslations(app, QLocale(QLocale::German, QLocale::Germany));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--files"))
            fileCount = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--ticks"))
            tickCount = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--idle-seconds"))
            idleSeconds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--no-journal"))
            withJournal = false;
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
        // As the program has it, unless --no-journal: every file queued is
        // written to the journal, and the tick writes each file's end.
        Journal journal;
        QueueManager queue;
        if (withJournal) {
            journal.open(config.filePath(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch());
            queue.setJournal(&journal);
        }
        if (!queue.createSessions(service.httpUrl().toStdString(), QueueManager::maxSessions)) {
            std::fprintf(stderr, "sessions could not start\n");
            return 1;
        }
        Settings settings;
        settings.wUsername = benchEmail;
        settings.wPassword = benchPassword;
        settings.showFirstTime_AddWatchFolderDialog = false; // no folder wizard in the way

        const auto sourceOf = [&](int i) {
            return files.filePath(QStringLiteral("take%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        };
        for (int i = 0; i < fileCount; ++i) {
            if (!writeWav(sourceOf(i))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(sourceOf(i)));
                return 1;
            }
        }
        // What a drop of all of them costs the window once the dialog is
        // accepted: every new name is checked against every queued one.
        QElapsedTimer adding;
        adding.start();
        for (int i = 0; i < fileCount; ++i) {
            const QString destination = files.filePath(QStringLiteral("take%1 - Unchanged.wav").arg(i, 4, 10, QLatin1Char('0')));
            if (!queue.addFileToQueue(sourceOf(i), 10, destination, QStringLiteral("103: Unchanged"), FileOptions())) {
                std::fprintf(stderr, "cannot queue %s: %s\n", qPrintable(sourceOf(i)), queue.lastError().c_str());
                return 1;
            }
        }
        std::printf("queued %d files in %.0f ms\n", fileCount, adding.nsecsElapsed() / 1e6);
        std::fflush(stdout);

        const int lastFileId = queue.filesSnapshot().back()->fileId;

        MainWindow window;
        window.setFileManagerOpener([](const QString &) {});
        window.setSettings(&settings);
        window.setQueueManager(&queue);
        window.init();
        window.show();
        // Only the ticks called here run, so each one is timed.
        QTimer *queueTimer = nullptr;
        for (QTimer *timer : window.findChildren<QTimer *>()) {
            if (timer->interval() == 100) {
                queueTimer = timer;
                timer->stop();
            }
        }
        QCoreApplication::sendPostedEvents();

        QElapsedTimer clock;
        // The tick and what it leaves for the event loop to do next.
        const auto timedTick = [&window, &clock, queueTimer] {
            clock.restart();
            QMetaObject::invokeMethod(&window, "tmr_queueManager_Tick");
            // The tick starts its timer while it has progress to follow;
            // here the calls stand in for it.
            if (queueTimer)
                queueTimer->stop();
            QCoreApplication::sendPostedEvents();
            return elapsedMs(clock);
        };

        // Every 100 ms, as the timer would, until every file has its card
        // (a batch per tick) and every session carries a file to the service.
        const int wanted = std::min(fileCount, QueueManager::maxSessions);
        QElapsedTimer cardsClock;
        double cardsReadyS = -1;
        const auto checkCards = [&] {
            if (cardsReadyS < 0 && window.findQueueWidget(lastFileId))
                cardsReadyS = double(cardsClock.nsecsElapsed()) / 1e9;
        };
        // How long the event loop goes without turning; the window may make
        // the last cards between two ticks.
        QElapsedTimer sinceTurn;
        double stallMs = 0;
        QTimer turn;
        turn.setTimerType(Qt::PreciseTimer);
        turn.setInterval(1);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            stallMs = std::max(stallMs, elapsedMs(sinceTurn));
            sinceTurn.restart();
            checkCards();
        });
        sinceTurn.start();
        turn.start();
        cardsClock.start();
        std::vector<double> cardTicks;
        while (cardsClock.elapsed() < 120000) {
            const qint64 tickStart = cardsClock.elapsed();
            cardTicks.push_back(timedTick());
            checkCards();
            if (cardsReadyS >= 0 && countState(queue, FileState::Running) >= wanted)
                break;
            runEvents(int(std::max<qint64>(1, 100 - (cardsClock.elapsed() - tickStart))));
        }
        turn.stop();
        const int running = countState(queue, FileState::Running);
        const int cards = int(window.findChildren<QueueFileWidget *>().size());

        std::vector<double> times;
        times.reserve(std::size_t(tickCount));
        for (int i = 0; i < tickCount; ++i) {
            runEvents(10);
            times.push_back(timedTick());
        }
        const double tickMedian = median(times);
        const double tickMax = *std::max_element(times.begin(), times.end());
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const double rssMb = residentMb();

        // The window's timers as in the program; nothing changes meanwhile.
        if (queueTimer)
            queueTimer->start();
        runEvents(1000);
        QElapsedTimer idleClock;
        idleClock.start();
        const double cpuBefore = cpuSeconds();
        const qint64 switchesBefore = contextSwitches();
        runEvents(idleSeconds * 1000);
        const double idleS = double(idleClock.nsecsElapsed()) / 1e9;
        const double idleCpuPct = 100.0 * (cpuSeconds() - cpuBefore) / idleS;
        const double idleWakeups = double(contextSwitches() - switchesBefore) / idleS;

        std::printf("files=%d cards=%d running=%d waiting=%d ticks=%d\n", fileCount, cards, running,
                    countState(queue, FileState::Waiting), tickCount);
        std::printf("cards_ticks=%zu cards_tick_ms_max=%.3f cards_tick_ms_median=%.3f cards_stall_ms_max=%.3f\n",
                    cardTicks.size(), *std::max_element(cardTicks.begin(), cardTicks.end()), median(cardTicks),
                    stallMs);
        std::printf("tick_ms_p90=%.3f\n", sorted[std::size_t(double(sorted.size() - 1) * 0.9)]);
        std::printf("files=%d cards_ready_s=%.3f tick_ms_median=%.3f tick_ms_max=%.3f rss_mb=%.1f idle_cpu_pct=%.2f "
                    "idle_wakeups_per_s=%.2f\n",
                    fileCount, cardsReadyS, tickMedian, tickMax, rssMb, idleCpuPct, idleWakeups);
        std::fflush(stdout);
        if (running < wanted || cardsReadyS < 0)
            rc = 2;
    }
    service.stop();
    return rc;
}
