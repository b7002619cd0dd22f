// bench-e2e [--files N] [--job-seconds S] [--audio-seconds A] [--parallel-jobs P]
//
// The main job of the client, end to end: the development service (started
// here as a child, S seconds of processing per job, 0 by default) and the
// real client (an offscreen main window signed in, "Parallel jobs" P, 4 by
// default) watching a folder. N WAV files of A seconds (100 and 10 by
// default; 16 kHz mono 16-bit) are moved into the folder at once, and the
// clock runs from the move until every file is Done (wall_s). Then a plain
// client of this program makes the same requests for the same files, one
// file after the other (sign in, upload, poll at once and then every
// 100 ms, download) and gives floor_s. Measured for the client: its
// processor time from the move to the last result (client_cpu_s, every
// thread of this process; the service is a process of its own) and its
// resident memory then (rss_mb); a line before the last also gives the
// time until the last file was queued (intake_s). The last line reads "files=<n>
// wall_s=<n> floor_s=<n> ratio=<n> client_cpu_s=<n> rss_mb=<n>", ratio
// being wall_s / floor_s.

#include "benchapplication.h"
#include "devservicefixture.h"
#include "ui/mainwindow.h"
#include "plainclient.h"
#include "processfigures.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "testwav.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace processfigures;

namespace {

constexpr char benchEmail[] = "bench@brivasto.test";
constexpr char benchPassword[] = "bench-password";
constexpr int presetId = 103;
constexpr char presetEntry[] = "103: Unchanged";

struct Options
{
    int files = 100;
    double jobSeconds = 0;
    double audioSeconds = 10;
    int parallelJobs = Settings::maxParallelJobs;
};

Options parse(const QStringList &args)
{
    Options options;
    for (int i = 1; i + 1 < args.size(); ++i) {
        const QString &name = args.at(i);
        const QString value = args.at(i + 1);
        if (name == QLatin1String("--files"))
            options.files = std::max(1, value.toInt());
        else if (name == QLatin1String("--job-seconds"))
            options.jobSeconds = std::max(0.0, value.toDouble());
        else if (name == QLatin1String("--audio-seconds"))
            options.audioSeconds = std::max(0.1, value.toDouble());
        else if (name == QLatin1String("--parallel-jobs"))
            options.parallelJobs = std::clamp(value.toInt(), Settings::minParallelJobs, Settings::maxParallelJobs);
        else
            continue;
        ++i;
    }
    return options;
}

struct Counts
{
    int queued = 0;
    int done = 0;
    int failed = 0;
};

Counts countFinished(QueueManager &queue)
{
    Counts counts;
    const std::vector<QueuedFile *> files = queue.filesSnapshot();
    counts.queued = int(files.size());
    for (QueuedFile *file : files) {
        const int state = file->state();
        counts.done += state == FileState::Done ? 1 : 0;
        counts.failed += state == FileState::Error ? 1 : 0;
    }
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication bench(argc, argv);
    const Options options = parse(bench.app().arguments());

    QTemporaryDir config;
    QTemporaryDir work;
    if (!config.isValid() || !work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QDir root(work.path());
    for (const char *name : {"stage", "in", "out", "plain"})
        root.mkpath(QLatin1String(name));
    const QString stage = root.filePath(QStringLiteral("stage"));
    const QString in = root.filePath(QStringLiteral("in"));

    std::vector<QString> names;
    for (int i = 0; i < options.files; ++i) {
        names.push_back(QStringLiteral("take%1.wav").arg(i, 5, 10, QLatin1Char('0')));
        if (!testwav::write(stage + QLatin1Char('/') + names.back(), options.audioSeconds, 1, 16000)) {
            std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(stage));
            return 1;
        }
    }

    DevServiceFixture::Options serviceOptions;
    serviceOptions.accounts = {
        QStringLiteral("%1:%2:1000000000").arg(QLatin1String(benchEmail), QLatin1String(benchPassword))};
    serviceOptions.jobSeconds = options.jobSeconds;
    serviceOptions.extraArguments = {QStringLiteral("--quiet")};
    DevServiceFixture service(serviceOptions);
    if (!service.start()) {
        std::fprintf(stderr, "devservice: %s\n", qPrintable(service.errorString()));
        return 1;
    }

    double wallS = -1;
    double clientCpuS = 0;
    double rssMb = 0;
    {
        Settings settings;
        settings.wUsername = benchEmail;
        settings.wPassword = benchPassword;
        settings.showFirstTime_AddWatchFolderDialog = false;
        settings.parallelJobs = options.parallelJobs;
        ScanPath watched;
        watched.path = QDir::toNativeSeparators(in);
        watched.preset = presetEntry;
        watched.outputPath = QDir::toNativeSeparators(root.filePath(QStringLiteral("out")));
        settings.addScanPath(watched);

        QueueManager queue;
        if (!queue.createSessions(service.httpUrl().toStdString(), settings.parallelJobs)) {
            std::fprintf(stderr, "sessions could not start\n");
            return 1;
        }
        MainWindow window;
        window.setFileManagerOpener([](const QString &) {});
        window.setTrayAvailability([] { return false; });
        window.setSettings(&settings);
        window.setQueueManager(&queue);
        window.init();
        window.show();

        if (!waitForPresets(queue))
            return 1;
        // The folder has been looked at once while empty, as in a client
        // that was running before the files came.
        runEvents(1500);

        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (const QString &name : names) {
            if (!QFile::rename(stage + QLatin1Char('/') + name, in + QLatin1Char('/') + name)) {
                std::fprintf(stderr, "cannot move %s\n", qPrintable(name));
                return 1;
            }
        }
        const qint64 limitMs = 120000 + qint64(options.files) * qint64(2000 + options.jobSeconds * 1000);
        Counts counts;
        double intakeS = -1;
        while (clock.elapsed() < limitMs) {
            runEvents(10);
            counts = countFinished(queue);
            if (intakeS < 0 && counts.queued >= options.files)
                intakeS = double(clock.nsecsElapsed()) / 1e9;
            if (counts.done + counts.failed >= options.files)
                break;
        }
        wallS = double(clock.nsecsElapsed()) / 1e9;
        clientCpuS = cpuSeconds() - cpuBefore;
        rssMb = residentMb();
        // Where the time went: until the folder's last file was queued, and
        // from then on.
        std::printf("client: %d done, %d failed in %.2f s; intake_s=%.2f\n", counts.done, counts.failed, wallS,
                    intakeS);
        std::fflush(stdout);
        if (counts.done < options.files) {
            std::fprintf(stderr, "not every file was processed\n");
            return 2;
        }
    }

    PlainClient plain(service.httpUrl(), 100);
    QElapsedTimer clock;
    clock.start();
    if (!plain.logIn(QLatin1String(benchEmail), QLatin1String(benchPassword))) {
        std::fprintf(stderr, "plain client: %s\n", qPrintable(plain.errorString()));
        return 1;
    }
    const QString target = root.filePath(QStringLiteral("plain"));
    for (const QString &name : names) {
        if (!plain.process(in + QLatin1Char('/') + name, target + QLatin1Char('/') + name, presetId)) {
            std::fprintf(stderr, "plain client: %s\n", qPrintable(plain.errorString()));
            return 1;
        }
    }
    const double floorS = double(clock.nsecsElapsed()) / 1e9;
    service.stop();

    std::printf("client_cpu_ms_per_file=%.2f\n", 1000.0 * clientCpuS / options.files);
    std::printf("files=%d wall_s=%.2f floor_s=%.2f ratio=%.3f client_cpu_s=%.2f rss_mb=%.1f\n", options.files,
                wallS, floorS, wallS / floorS, clientCpuS, rssMb);
    return 0;
}
