// bench-scanner [--files N] [--ticks N] [--interval-ms N] [--large-mb N]
// bench-scanner --intake N
//
// The watched-folder scanner of an offscreen main window, signed in to the
// development service (started here as a child). The watched folder holds
// N files the settings already know (1000, then 10000 by default); during
// the run 100 new files arrive in five bursts of 20 and one large file
// (2048 MB by default, sparse) is saved there and hashed. The window's
// tmr_folderScanner_Tick is timed over a few hundred calls (300 by
// default, every 250 ms, the event loop running in between as in the
// program). The queue timer is stopped once signed in, so the new files are
// queued but never uploaded. Per size it prints the figures, the ticks
// while the large file was hashed, and what a save of the settings on the
// calling thread costs with these records (the exit save; the saves soon
// after a change write on a background task). The last lines read
// "tick_ms_median=<n> tick_ms_max=<n> files=<n>", one per size, the
// largest last.
//
// With --intake N the window runs as in the program (its scan timer every
// second, the settings saved soon after a change) over an empty watched
// folder; N small WAV files written beside it are moved into it at once,
// and the bench waits until all of them are queued. The last line reads
// "new_files=<n> queued_s=<n>" (seconds from the move to the last one
// queued).

#include "devservicefixture.h"
#include "processfigures.h"
#include "ui/mainwindow.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "app/settingssaver.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr char benchEmail[] = "bench@brivasto.test";
constexpr char benchPassword[] = "bench-password";
constexpr int newFiles = 100;
constexpr int bursts = 5;

struct Options
{
    std::vector<int> sizes{1000, 10000};
    int ticks = 300;
    int intervalMs = 250;
    qint64 largeMb = 2048;
};

struct Figures
{
    double median = 0;
    double maximum = 0;
};

using processfigures::runEvents;
using processfigures::waitForPresets;

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::size_t(double(sorted.size() - 1) * p)];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file has its record once the scanner has its digest.
bool hasRecord(Settings &settings, const QString &path)
{
    std::lock_guard<std::mutex> lock(settings.settingsMutex);
    const std::vector<ScannedFile> &records = settings.scanPaths.front().scannedFiles;
    return std::any_of(records.cbegin(), records.cend(), [&](const ScannedFile &seen) { return seen.filePath == path; });
}

// Sessions with the service, and the bench account's settings with this
// watched folder.
bool prepare(const DevServiceFixture &service, const ScanPath &watched, QueueManager &queue, Settings &settings)
{
    if (!queue.createSessions(service.httpUrl().toStdString(), 1)) {
        std::fprintf(stderr, "sessions could not start\n");
        return false;
    }
    settings.wUsername = benchEmail;
    settings.wPassword = benchPassword;
    settings.showFirstTime_AddWatchFolderDialog = false;
    settings.addScanPath(watched);
    return true;
}

// An offscreen window signed in to the service; from then on nothing is
// uploaded (the queue timer stops). keepScanTimer: the scan runs every
// second as in the program, else only when the bench calls it.
bool signIn(MainWindow &window, QueueManager &queue, Settings &settings, SettingsSaver &saver, bool keepScanTimer)
{
    window.setSettingsSaver(&saver);
    window.setFileManagerOpener([](const QString &) {});
    window.setTrayAvailability([] { return false; });
    window.setSettings(&settings);
    window.setQueueManager(&queue);
    window.init();
    for (QTimer *timer : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->interval() == 1000 && !keepScanTimer)
            timer->stop();
    if (!waitForPresets(queue))
        return false;
    for (QTimer *timer : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->interval() == 100)
            timer->stop();
    return true;
}

// A WAV of a tenth of a second, 8 kHz mono 16-bit, different for each number.
QByteArray smallWav(int number)
{
    const quint32 data = 1600;
    QByteArray wav("RIFF");
    const auto put32 = [&wav](quint32 value) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((value >> (8 * i)) & 0xff));
    };
    const auto put16 = [&wav](quint16 value) {
        wav.append(char(value & 0xff));
        wav.append(char(value >> 8));
    };
    put32(36 + data);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    wav.append("data");
    put32(data);
    QByteArray samples(int(data), '\0');
    for (int i = 0; i < int(data); i += 2)
        samples[i] = char((number + i) & 0x7f);
    return wav + samples;
}

bool runIntake(const DevServiceFixture &service, int count, double &queuedSeconds)
{
    QTemporaryDir config;
    QTemporaryDir base;
    if (!config.isValid() || !base.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return false;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString staging = base.filePath(QStringLiteral("staging"));
    const QString watchedPath = base.filePath(QStringLiteral("watched"));
    if (!QDir().mkpath(staging) || !QDir().mkpath(watchedPath)) {
        std::fprintf(stderr, "cannot make the folders\n");
        return false;
    }
    ScanPath watched;
    watched.path = QDir::toNativeSeparators(watchedPath);
    watched.preset = "103: Unchanged";
    QueueManager queue;
    Settings settings;
    if (!prepare(service, watched, queue, settings))
        return false;

    SettingsSaver saver(settings);
    MainWindow window;
    if (!signIn(window, queue, settings, saver, true))
        return false;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("take %1.wav").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(staging + QLatin1Char('/') + names.back(), smallWav(i))) {
            std::fprintf(stderr, "cannot write the files\n");
            return false;
        }
    }
    // Let a scan or two pass over the empty folder first.
    runEvents(1500);
    QElapsedTimer clock;
    clock.start();
    for (const QString &name : std::as_const(names)) {
        if (!QFile::rename(staging + QLatin1Char('/') + name, watchedPath + QLatin1Char('/') + name)) {
            std::fprintf(stderr, "cannot move %s\n", qPrintable(name));
            return false;
        }
    }
    const double movedMs = elapsedMs(clock);
    std::size_t queued = 0;
    while (clock.elapsed() < 600000) {
        runEvents(20);
        queued = queue.filesSnapshot().size();
        if (queued >= std::size_t(count))
            break;
    }
    queuedSeconds = elapsedMs(clock) / 1000.0;
    std::printf("moved_ms=%.1f queued=%zu/%d\n", movedMs, queued, count);
    return queued >= std::size_t(count);
}

bool runSize(const DevServiceFixture &service, int knownCount, const Options &options, Figures &figures)
{
    QTemporaryDir config;
    QTemporaryDir folder;
    if (!config.isValid() || !folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return false;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    // The known files, and their records as an earlier run left them.
    ScanPath watched;
    watched.path = QDir::toNativeSeparators(folder.path());
    watched.preset = "103: Unchanged";
    watched.scannedFiles.reserve(std::size_t(knownCount));
    for (int i = 0; i < knownCount; ++i) {
        const QString path = QDir::toNativeSeparators(folder.filePath(QStringLiteral("take %1.wav").arg(i, 5, 10, QLatin1Char('0'))));
        const QByteArray content = "RIFF known take " + QByteArray::number(i);
        if (!writeFile(path, content)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        ScannedFile seen;
        seen.filePath = path;
        seen.fileSize = content.size();
        seen.MD5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toStdString();
        watched.scannedFiles.push_back(seen);
    }

    QueueManager queue;
    Settings settings;
    if (!prepare(service, watched, queue, settings))
        return false;

    // What a save on this thread costs with these records.
    QElapsedTimer clock;
    clock.start();
    settings.saveSettings(config.filePath(QStringLiteral("measure.xml")), false);
    const double saveMs = elapsedMs(clock);

    bool complete = true;
    {
        SettingsSaver saver(settings);
        MainWindow window;
        // Only the scans called here run.
        if (!signIn(window, queue, settings, saver, false))
            return false;

        const auto tick = [&window] { QMetaObject::invokeMethod(&window, "tmr_folderScanner_Tick"); };
        clock.restart();
        tick();
        const double firstTickMs = elapsedMs(clock);

        const QString large = QDir::toNativeSeparators(folder.filePath(QStringLiteral("long session.wav")));
        const int burstEvery = std::max(1, options.ticks / (2 * bursts));
        std::vector<double> times;
        std::vector<double> hashingTimes;
        bool largeStarted = false;
        bool largeRecorded = false;
        int written = 0;
        for (int i = 0; i < options.ticks; ++i) {
            if (i == 5) {
                QFile file(large);
                if (!file.open(QIODevice::WriteOnly) || !file.resize(options.largeMb << 20)) {
                    std::fprintf(stderr, "cannot make the large file %s\n", qPrintable(large));
                    return false;
                }
                largeStarted = true;
            }
            if (i % burstEvery == 0 && written < newFiles) {
                for (int n = 0; n < newFiles / bursts; ++n, ++written)
                    writeFile(folder.filePath(QStringLiteral("new %1.wav").arg(written, 3, 10, QLatin1Char('0'))),
                              "RIFF new take " + QByteArray::number(written));
            }
            runEvents(options.intervalMs);
            const bool hashing = largeStarted && !largeRecorded;
            clock.restart();
            tick();
            const double ms = elapsedMs(clock);
            times.push_back(ms);
            if (hashing)
                hashingTimes.push_back(ms);
            largeRecorded = largeRecorded || (largeStarted && hasRecord(settings, large));
        }
        int queuedNew = 0;
        for (QueuedFile *file : queue.filesSnapshot())
            queuedNew += QFileInfo(QString::fromStdString(file->source())).fileName().startsWith(QLatin1String("new ")) ? 1 : 0;

        std::vector<std::pair<double, int>> slowest;
        for (std::size_t t = 0; t < times.size(); ++t)
            slowest.emplace_back(times[t], int(t));
        std::sort(slowest.rbegin(), slowest.rend());
        slowest.resize(std::min<std::size_t>(slowest.size(), 5));
        std::printf("slowest ticks (number: ms; bursts every %d from 0, the large file at 5):", burstEvery);
        for (const auto &[ms, number] : slowest)
            std::printf(" %d: %.3f", number, ms);
        std::printf("\n");
        figures.median = median(times);
        figures.maximum = *std::max_element(times.cbegin(), times.cend());
        std::printf("files=%d ticks=%d interval_ms=%d first_tick_ms=%.3f tick_ms_p90=%.3f exit_save_ms=%.1f\n", knownCount,
                    options.ticks, options.intervalMs, firstTickMs, percentile(times, 0.9), saveMs);
        std::printf("large_mb=%lld hashed=%s ticks_while_hashing=%d tick_ms_max_while_hashing=%.3f new_queued=%d/%d\n",
                    static_cast<long long>(options.largeMb), largeRecorded ? "yes" : "no", int(hashingTimes.size()),
                    hashingTimes.empty() ? 0.0 : *std::max_element(hashingTimes.cbegin(), hashingTimes.cend()),
                    queuedNew, newFiles);
        std::fflush(stdout);
        complete = largeRecorded && queuedNew == newFiles;
    }
    return complete;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    QLoggingCategory::setFilterRules(QStringLiteral("brivasto.*.debug=false"));

    Options options;
    int intake = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--intake"))
            intake = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--files"))
            options.sizes = {std::max(1, args.at(++i).toInt())};
        else if (args.at(i) == QLatin1String("--ticks"))
            options.ticks = std::max(20, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--interval-ms"))
            options.intervalMs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--large-mb"))
            options.largeMb = std::max(1LL, args.at(++i).toLongLong());
    }

    DevServiceFixture::Options serviceOptions;
    serviceOptions.accounts = {QStringLiteral("%1:%2:100000").arg(QLatin1String(benchEmail), QLatin1String(benchPassword))};
    serviceOptions.jobSeconds = 3600;
    DevServiceFixture service(serviceOptions);
    if (!service.start()) {
        std::fprintf(stderr, "devservice: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    if (intake > 0) {
        double queuedSeconds = 0;
        const bool done = runIntake(service, intake, queuedSeconds);
        service.stop();
        std::printf("new_files=%d queued_s=%.2f\n", intake, queuedSeconds);
        return done ? 0 : 2;
    }
    std::vector<std::pair<int, Figures>> results;
    bool complete = true;
    for (int size : options.sizes) {
        Figures figures;
        complete = runSize(service, size, options, figures) && complete;
        results.emplace_back(size, figures);
    }
    service.stop();
    for (const auto &[size, figures] : results)
        std::printf("tick_ms_median=%.3f tick_ms_max=%.3f files=%d\n", figures.median, figures.maximum, size);
    return complete ? 0 : 2;
}
