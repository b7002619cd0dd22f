// bench-journal [--files N] [--finished N] [--folder DIR]
//
// Taking on N files at once (default 10,000), as a large drop or a full
// watched folder does: the time the caller spends queueing the entries
// (that is all the window's thread does) and the time until the writer has
// committed the last of them. Then the start-up read of a journal that
// holds M finished files (default 100,000): open, check, prune and load.
// The journal lives in DIR (default: a temporary folder), so that the disk
// it is measured on can be chosen.
#include "queue/journal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

JournalEntry sampleEntry(int i)
{
    JournalEntry entry;
    entry.source = QStringLiteral("/home/producer/Recordings/Session 12/take-%1.wav").arg(i);
    entry.size = 48'000'000 + i;
    entry.digest = QStringLiteral("0123456789abcdef0123456789abcdef");
    entry.folder = QStringLiteral("/home/producer/Recordings/Session 12");
    entry.priority = 100;
    entry.preset = QStringLiteral("101: Voice: clean");
    entry.options.fromWatchedFolder = true;
    entry.options.encodeToMP3 = true;
    entry.options.postProcessing_Arguments = QStringLiteral("normalize: -16 lufs");
    entry.destination = QStringLiteral("/home/producer/Processed/take-%1-101_ Voice_ clean.wav").arg(i);
    return entry;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files taken on at once."), QStringLiteral("N"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("finished"), QStringLiteral("Finished files in the journal opened."),
                      QStringLiteral("N"), QStringLiteral("100000")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Where the journals are made."), QStringLiteral("DIR")});
    parser.process(app);
    const int files = parser.value(QStringLiteral("files")).toInt();
    const int finished = parser.value(QStringLiteral("finished")).toInt();
    QTemporaryDir temporary(parser.isSet(QStringLiteral("folder"))
                                ? parser.value(QStringLiteral("folder")) + QStringLiteral("/bench-journal-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/bench-journal-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "cannot create a folder for the journals\n");
        return 1;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    double enqueueMs = 0;
    double commitS = 0;
    {
        Journal journal;
        journal.open(temporary.filePath(QStringLiteral("intake.db")), now);
        QElapsedTimer clock;
        clock.start();
        quint64 last = 0;
        qint64 queueing = 0;
        for (int i = 0; i < files; ++i) {
            JournalEntry entry = sampleEntry(i);
            QElapsedTimer one;
            one.start();
            last = journal.add(entry);
            queueing += one.nsecsElapsed();
        }
        journal.waitFor(last);
        commitS = clock.nsecsElapsed() / 1e9;
        enqueueMs = queueing / 1e6;
    }

    const QString finishedPath = temporary.filePath(QStringLiteral("finished.db"));
    {
        Journal journal;
        journal.open(finishedPath, now);
        for (int i = 0; i < finished; ++i) {
            JournalEntry entry = sampleEntry(i);
            entry.stage = i % 10 == 0 ? JournalEntry::Failed : JournalEntry::Done;
            entry.error = i % 10 == 0 ? QStringLiteral("Error processing file (err 11)") : QString();
            entry.outputs = QStringList{entry.destination};
            entry.finishedAtMs = now - qint64(finished - i) * 1000;
            journal.add(entry);
        }
        journal.flush();
    }
    QElapsedTimer clock;
    clock.start();
    Journal journal;
    const Journal::OpenProblem problem = journal.open(finishedPath, now);
    const double openS = clock.nsecsElapsed() / 1e9;
    if (!problem.reason.isEmpty()) {
        std::fprintf(stderr, "the journal did not open: %s\n", qPrintable(problem.reason));
        return 1;
    }
    std::printf("took on %d files: queued in %.1f ms on the caller's thread, committed after %.3f s\n", files,
                enqueueMs, commitS);
    std::printf("opened a journal of %d finished files, %zu loaded, in %.3f s\n", finished, journal.loaded().size(),
                openS);
    std::printf("files=%d enqueue_ms=%.1f commit_s=%.3f finished=%d open_s=%.3f\n", files, enqueueMs, commitS,
                finished, openS);
    return 0;
}
