/*
 * Puts real files into a watched folder, runs the scanner's ticks by hand and checks the traces
 * they leave. init() wires settings, queue manager, video list and scanner together through raw
 * pointers, and cleanup() takes them down in the reverse direction. A test writes into m_in, calls
 * tick() or settle(), then reads the returned results, the queue and the records in the settings.
 * A file check can outlast the tick that began it, which is why settle() repeats ticks until no
 * file is waited for. Journal tests call openJournal() before their first tick and use restart()
 * to rebuild everything except settings and videos. The readiness tests and the events test call
 * FileReadiness and DirectorySnapshot directly.
 */
#include "engine/directorysnapshot.h"
#include "engine/filereadiness.h"
#include "engine/folderscanner.h"
#include "queue/journal.h"
#include "engine/ownoutputs.h"
#include "queue/queuedfile.h"
#include "queue/queuemanager.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "video/videofile.h"
#include "video/videosupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The watched-folder scanner without a window, on real files in a
// temporary folder: what a tick queues, records, reports for the dialogs
// and forgets. The queue manager has no sessions, so queued files stay
// Waiting; the preset list is the test's own.
class TestEngineFolderScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these three by name: the first once before the tests, the other two around
    // each test, so no test sees files or records of another.
    void initTestCase();
    void init();
    void cleanup();

    void readiness_leaseSeesAnOpenWriter();
    void readiness_networkRuleWaitsForQuietLooks();
    void newAudio_queuedOnceWithTheFolderOptions();
    void listing_onlyPlainFilesOfTheFolderWithListedExtensions();
    void listing_byEventsAgreesWithAListing();
    void beingWritten_bySecondProcess_submittedOnceAfterClose();
    void beingWritten_withoutLease_waitsForUnchangedSizeAndTime();
    void ownResults_inTheFolderOrItsOutputFolder_neverSubmitted();
    void renamedFile_notSubmittedOldRecordGoesInTheSameTick();
    void renamedFileOf2GiBAndMore_notSubmittedAgain();
    void missingRecord_fileSavedAgain_submittedAgain();
    void removedPreset_switchesToDialogModeForGood();
    void closedDialog_queuesCheckedRowsWithTheFolderOptions();
    void video_becomesVideoTaskAndNoAudioEntry();
    void recordSaver_fileQueuedOnlyOnceItsRecordIsSaved();
    void unavailableFolder_keepsItsRecords();
    void journal_newFileQueuedInTheTickThatFoundIt();
    void journal_offeredFileOfferedAgainAfterARestart();

private:
    // A reference into the settings themselves, so a test that changes it changes what the scanner
    // reads. It relies on init() having added a scan path and does not take the settings mutex.
    ScanPath &folder() { return m_settings->scanPaths.front(); }
    // Native separators, because records and queued sources are compared with this text character
    // by character.
    QString inFolder(const QString &name) const { return QDir::toNativeSeparators(m_in + QLatin1Char('/') + name); }
    bool write(const QString &name, const QByteArray &content);
    FolderScanResult tick(const std::vector<ClosedFolderDialog> &closed = {});
    // Ticks until the scanner waits for no file any more (each tick's
    // result appended to results); false after 20 s.
    bool settle(std::vector<FolderScanResult> *results = nullptr);
    // Sources in the order of the queue's snapshot, with repeats kept, so a file submitted twice
    // shows up as two entries.
    QStringList queuedSources() const;
    // Null when the path has no record. The pointer leads into the folder's own list, so fetch it
    // again after a tick, which may add or remove records.
    const ScannedFile *record(const QString &path);
    // Lower-case hex, the form in which the digests of records, readiness outcomes and journal
    // entries are compared.
    static QString md5(const QByteArray &content)
    {
        return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    }

    // Holds everything a test writes: the watched folder "in", the video folder "tmp" and, for
    // some tests, the journal file. Resetting it deletes them from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept with Qt's forward slashes; the path in the settings and inFolder() use the native form.
    QString m_in;
    std::unique_ptr<Settings> m_settings;
    // Opens (again) the journal of the test's settings folder, as a start
    // does, for the queue manager and the scanner.
    Journal &openJournal();
    // A restart: the queue, the scanner and the journal made anew, the
    // settings (records) kept.
    void restart();
    // Looks the source up in a second reading of the journal file. When there is no entry the
    // result is a default-made one, so callers compare its fields.
    JournalEntry journalEntry(const QString &source);

    std::unique_ptr<Journal> m_journal; // outlives the queue manager
    std::unique_ptr<QueueManager> m_queue;
    std::unique_ptr<videoSupport> m_videos;
    // Read through a lambda on each request, so a test can empty or extend the list while the
    // scanner is alive.
    std::vector<std::string> m_presets;
    // Declared last and so destroyed first, since it is given plain pointers to the settings, the
    // queue and the video list above.
    std::unique_ptr<FolderScanner> m_scanner;
};

void TestEngineFolderScanner::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
}

void TestEngineFolderScanner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_in = m_dir->filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(m_in));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("tmp"))));
    m_settings = std::make_unique<Settings>();
    ScanPath watched;
    watched.path = QDir::toNativeSeparators(m_in);
    // The colons matter: they cannot stay in a result's file name and come out as underscores
    // there.
    watched.preset = "101: Voice: clean";
    // Set so that tests can tell that a queued file took its options from the folder.
    watched.encodeToMP3 = true;
    m_settings->addScanPath(watched);
    m_queue = std::make_unique<QueueManager>();
    // Video support starts switched off, so clip.mp4 is refused in the listing test; the video
    // test calls setEnabled(true).
    m_videos = std::make_unique<videoSupport>(false, m_dir->filePath(QStringLiteral("tmp")));
    m_presets = {"101: Voice: clean", "102: Music master"};
    m_scanner = std::make_unique<FolderScanner>();
    m_scanner->setSettings(m_settings.get());
    m_scanner->setQueueManager(m_queue.get());
    m_scanner->setVideoQueue(m_videos.get());
    m_scanner->setPresetSource([this] { return m_presets; });
    // Files written by the test are finished at once; the quiet period
    // has tests of its own.
    FileReadiness::Policy quick = FileReadiness::localPolicy();
    // With no quiet period, an open writer is what still holds a file back under the local rule.
    quick.quietMs = 0;
    m_scanner->setReadinessPolicy(quick);
}

void TestEngineFolderScanner::cleanup()
{
    // Users go before what they point to: the scanner first, the queue manager before its journal,
    // and the temporary folder last, once nothing works on files in it.
    m_scanner.reset();
    m_videos.reset();
    m_queue.reset();
    m_journal.reset();
    m_settings.reset();
    m_dir.reset();
}

bool TestEngineFolderScanner::write(const QString &name, const QByteArray &content)
{
    // WriteOnly empties an existing file, and the local QFile closes on return, so the next look
    // finds the complete content and no writer.
    QFile file(inFolder(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

FolderScanResult TestEngineFolderScanner::tick(const std::vector<ClosedFolderDialog> &closed)
{
    return m_scanner->tick(closed);
}

bool TestEngineFolderScanner::settle(std::vector<FolderScanResult> *results)
{
    QElapsedTimer clock;
    clock.start();
    // Ticks at least once, even when nothing is waited for, because a new file is first noticed by
    // a tick.
    do {
        FolderScanResult result = tick();
        // Stored before the check for waiting files, so the result of the last tick is among them
        // too.
        if (results)
            results->push_back(std::move(result));
        if (!m_scanner->isWaitingForFiles())
            return true;
        // Runs the event loop between ticks and gives a check that is still under way time to
        // finish.
        QTest::qWait(10);
    } while (clock.elapsed() < 20000);
    return false;
}

QStringList TestEngineFolderScanner::queuedSources() const
{
    QStringList sources;
    for (QueuedFile *file : m_queue->filesSnapshot())
        sources << QString::fromStdString(file->source());
    return sources;
}

const ScannedFile *TestEngineFolderScanner::record(const QString &path)
{
    // Protects the search and ends with it; the returned pointer is used without the lock.
    std::lock_guard<std::mutex> lock(m_settings->settingsMutex);
    for (const ScannedFile &file : folder().scannedFiles) {
        if (file.filePath == path)
            return &file;
    }
    return nullptr;
}

void TestEngineFolderScanner::readiness_leaseSeesAnOpenWriter()
{
    // Run as the file's owner, the lease is permitted: one look decides.
    const QString path = inFolder(QStringLiteral("take.wav"));
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QVERIFY(writer.write("RIFF") == 4);
    // Puts the four bytes into the file now, so that size and time stay the same between the two
    // looks below.
    writer.flush();
    FileReadiness::Policy rule = FileReadiness::localPolicy();
    // Without a quiet period an unchanged file would pass at once, so BeingWritten below can come
    // from nothing but the open writer.
    rule.quietMs = 0;
    FileReadiness::Outcome outcome = FileReadiness::check(path, rule, std::nullopt);
    QCOMPARE(outcome.verdict, FileReadiness::Verdict::BeingWritten);
    // The size and time have not moved, but the file is still open.
    outcome = FileReadiness::check(path, rule, outcome.seen);
    QCOMPARE(outcome.verdict, FileReadiness::Verdict::BeingWritten);

    writer.close();
    outcome = FileReadiness::check(path, rule, std::nullopt);
    QCOMPARE(outcome.verdict, FileReadiness::Verdict::Ready);
    // Shows that the verdict came from the lease and not from waiting. The same look also delivers
    // the size and the digest.
    QVERIFY(outcome.usedLease);
    QCOMPARE(outcome.size, qint64(4));
    QCOMPARE(QString::fromStdString(outcome.md5), md5("RIFF"));

    // A file that vanished has a verdict of its own, separate from one that is not finished yet.
    QVERIFY(QFile::remove(path));
    QCOMPARE(FileReadiness::check(path, rule, std::nullopt).verdict, FileReadiness::Verdict::Gone);
}

void TestEngineFolderScanner::readiness_networkRuleWaitsForQuietLooks()
{
    // Without a writers test (network file systems) only our own looks
    // count: the file must stay as it is for the whole quiet period.
    const QString path = inFolder(QStringLiteral("take.wav"));
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF"));
    FileReadiness::Policy rule = FileReadiness::networkPolicy();
    // The waits below are 350 ms, just past this period, so one wait is enough if nothing changed.
    rule.quietMs = 300;
    FileReadiness::Outcome first = FileReadiness::check(path, rule, std::nullopt);
    // The file is closed and complete, yet a first look has nothing to compare with and cannot
    // call it ready.
    QCOMPARE(first.verdict, FileReadiness::Verdict::BeingWritten);
    QVERIFY(!first.usedLease);

    // Grown since the last look: the quiet period starts again.
    QTest::qWait(350);
    QFile more(path);
    QVERIFY(more.open(QIODevice::Append));
    QVERIFY(more.write("data") == 4);
    more.close();
    // More than 300 ms have passed since the first look, but the size went from 4 to 8 bytes, so
    // that time does not count.
    FileReadiness::Outcome second = FileReadiness::check(path, rule, first.seen);
    QCOMPARE(second.verdict, FileReadiness::Verdict::BeingWritten);
    // Nothing changed since the look just before, but almost no time has passed either. Both
    // conditions must hold.
    second = FileReadiness::check(path, rule, second.seen);
    QCOMPARE(second.verdict, FileReadiness::Verdict::BeingWritten);

    QTest::qWait(350);
    // Compared with the second look: still 8 bytes and about 350 ms later, over the 300 required.
    // The digest covers the appended part too.
    const FileReadiness::Outcome third = FileReadiness::check(path, rule, second.seen);
    QCOMPARE(third.verdict, FileReadiness::Verdict::Ready);
    QCOMPARE(QString::fromStdString(third.md5), md5("RIFFdata"));
}

void TestEngineFolderScanner::newAudio_queuedOnceWithTheFolderOptions()
{
    QVERIFY(write(QStringLiteral("a.wav"), "RIFF a"));
    // Upper-case extension: matching ignores case, and the result's name must keep it.
    QVERIFY(write(QStringLiteral("B.MP3"), "ID3 b"));
    std::vector<FolderScanResult> results;
    QVERIFY(settle(&results));

    const std::vector<QueuedFile *> files = m_queue->filesSnapshot();
    QCOMPARE(files.size(), size_t(2));
    // The two files may become ready in different ticks, so the names are gathered from all
    // notices. A message has one name per line with a line break at its end, hence the skipped
    // empty parts.
    QStringList notices;
    for (const FolderScanResult &result : results) {
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(result.folders.size(), size_t(1));
        QCOMPARE(result.folders.front().identity, folder().identityKey());
        // A folder that is not in dialog mode queues its files directly and has no rows to show.
        QVERIFY(result.folders.front().rows.empty());
        if (result.notice) {
            QCOMPARE(result.notice->title, QStringLiteral("Added to queue:"));
            notices << result.notice->message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
    }
    notices.sort();
    // Sorting goes by character code, which puts the capital B before the small a.
    QCOMPARE(notices, QStringList({"B.MP3", "a.wav"}));

    for (QueuedFile *file : files) {
        const QFileInfo source(QString::fromStdString(file->source()));
        QCOMPARE(file->priority, 100);
        QCOMPARE(file->preset, std::string("101: Voice: clean"));
        QCOMPARE(QString::fromStdString(file->watchedFolderPath), folder().path);
        QVERIFY(file->options.fromWatchedFolder);
        QVERIFY(file->options.encodeToMP3);
        // For example, a.wav becomes "a-101_ Voice_ clean.wav" and B.MP3 becomes "B-101_ Voice_
        // clean.MP3", both in the watched folder itself.
        QCOMPARE(QString::fromStdString(file->destination()),
                 inFolder(source.completeBaseName() + "-101_ Voice_ clean." + source.suffix()));
        // The source has its record with size and digest, the result a placeholder.
        const ScannedFile *seen = record(source.filePath());
        QVERIFY(seen);
        QCOMPARE(seen->fileSize, qint64(source.size()));
        QCOMPARE(QString::fromStdString(seen->MD5), md5(source.fileName() == "a.wav" ? "RIFF a" : "ID3 b"));
        const ScannedFile *result = record(QString::fromStdString(file->destination()));
        QVERIFY(result);
        // The size -1 stands for a result that is not written yet. Its record exists from the
        // start, so the result is not taken for a new source when it appears in the folder.
        QCOMPARE(result->fileSize, qint64(-1));
    }

    // Reported once: later ticks find nothing new.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!tick().notice);
    QCOMPARE(m_queue->filesSnapshot().size(), size_t(2));
}

void TestEngineFolderScanner::listing_onlyPlainFilesOfTheFolderWithListedExtensions()
{
    QVERIFY(QDir(m_in).mkpath(QStringLiteral("sub")));
    // A folder whose name ends in a listed extension: the name alone must not be enough.
    QVERIFY(QDir(m_in).mkpath(QStringLiteral("looks like.wav")));
    for (const char *name : {"take.wav", "LOUD.WAV", "song.mp3", "voice.m4a", ".hidden.wav", "sub/inner.wav",
                             "clip.mp4", "notes.txt", "take.wav.part"})
        QVERIFY(write(QLatin1String(name), QByteArray("content of ") + name));
    QVERIFY(QFile::link(inFolder("take.wav"), inFolder("linked.wav")));
    std::vector<FolderScanResult> results;
    QVERIFY(settle(&results));
    QStringList names;
    for (const QString &source : queuedSources())
        names << QFileInfo(source).fileName();
    names.sort();
    // A link to a file counts as the file; videos only while video support is on.
    QCOMPARE(names, QStringList({"LOUD.WAV", "linked.wav", "song.mp3", "take.wav"}));
    // Files that are not taken get no record, whether they were refused with a reason or lie in a
    // subfolder.
    QVERIFY(!record(inFolder("voice.m4a")) && !record(inFolder("clip.mp4")) && !record(inFolder("sub/inner.wav")));

    // The sound and video files among the rest are told once, with the
    // reason; documents and partial downloads are not.
    results.push_back(tick());
    QStringList refused;
    for (const FolderScanResult &result : results)
        refused << result.refused;
    refused.sort();
    QCOMPARE(refused, QStringList({"clip.mp4: videos need ffmpeg, which was not found (File -> Setup)",
                                   "voice.m4a: only WAV and MP3 files (and videos) can be submitted"}));
}

void TestEngineFolderScanner::listing_byEventsAgreesWithAListing()
{
    // Followed through the kernel's events, the snapshot must hold what a
    // fresh listing finds, after each kind of change.
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        QVERIFY(write(QString::fromLatin1(name), "RIFF"));
    DirectorySnapshot followed(m_in, false);
    // Asked for before the first refresh, so that the events cover the changes made after that
    // first listing.
    followed.setEventsWanted(true);
    // The first refresh counts as Changed, since the snapshot held nothing before it.
    QCOMPARE(followed.refresh(), DirectorySnapshot::Refresh::Changed);
    // Without events the loop below would merely compare one listing with another and prove
    // nothing about following.
    QVERIFY(followed.hasEvents());
    // Folders get a trailing slash, so an entry with the right name but the wrong kind makes the
    // lists differ. Sorted, because the order of the entries is not what is compared.
    const auto names = [](const DirectorySnapshot &snapshot) {
        QStringList list;
        for (const DirectorySnapshot::Entry &entry : snapshot.entries())
            list << entry.name + (entry.plainFile ? QString() : QStringLiteral("/"));
        list.sort();
        return list;
    };
    // Applied one after another to the same folder. A QVERIFY that fails in here leaves just the
    // lambda: the test is marked as failed, but the loop goes on.
    const std::vector<std::function<void()>> changes{
        [&] { QVERIFY(write(QStringLiteral("d.wav"), "RIFF")); },
        [&] { QVERIFY(QFile::remove(inFolder(QStringLiteral("a.wav")))); },
        [&] { QVERIFY(QFile::rename(inFolder(QStringLiteral("b.wav")), inFolder(QStringLiteral("B.wav")))); },
        [&] { QVERIFY(QDir(m_in).mkdir(QStringLiteral("sub.wav"))); },
        [&] {
            // Created and gone again between two looks: nothing to see.
            QVERIFY(write(QStringLiteral("brief.wav"), "RIFF"));
            QVERIFY(QFile::remove(inFolder(QStringLiteral("brief.wav"))));
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        // The outcome is not compared here, because the last step, brief.wav, leaves the same
        // names as before it.
        followed.refresh();
        // A new snapshot each round has no history and reads the folder from scratch, which makes
        // it the reference.
        DirectorySnapshot listed(m_in, false);
        QCOMPARE(listed.refresh(), DirectorySnapshot::Refresh::Changed);
        QCOMPARE(names(followed), names(listed));
        // Beyond equal names, the lookup by key must work as well: find() gives an index, or -1
        // for a name it does not hold.
        for (const DirectorySnapshot::Entry &entry : listed.entries())
            QCOMPARE(followed.find(entry.key) >= 0, true);
    }
    QCOMPARE(followed.find(QStringLiteral("b.wav")), -1); // case kept: B.wav is another name

    // Written over in place: the listing is the same, the events tell.
    QVERIFY(write(QStringLiteral("c.wav"), "RIFF again"));
    QCOMPARE(followed.refresh(), DirectorySnapshot::Refresh::Unchanged);
    // The names did not change, so a caller that looks at the return value alone would miss this;
    // written() names the file.
    QCOMPARE(followed.written(), QStringList{QStringLiteral("c.wav")});
}

void TestEngineFolderScanner::beingWritten_bySecondProcess_submittedOnceAfterClose()
{
    const QString path = inFolder(QStringLiteral("recording.wav"));
    const QString stop = m_dir->filePath(QStringLiteral("stop"));
    QProcess writer;
    // The helper program writes to the first path until a file appears at the second.
    writer.start(QStringLiteral(SLOWWRITER_PATH), {path, stop});
    QVERIFY(writer.waitForStarted());
    // Waits for real content, so the looks below meet a file that could be mistaken for a finished
    // one.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).size() > 44; }, 10000));

    // Every look while the recorder writes finds it still open.
    for (int i = 0; i < 15; ++i) {
        tick();
        QTest::qWait(30);
    }
    QVERIFY(queuedSources().isEmpty());
    // A record this early would mark the unfinished file as seen.
    QVERIFY(!record(path));
    // Proves that the looks above happened during the writing and not after the helper had ended
    // by itself.
    QCOMPARE(writer.state(), QProcess::Running);

    // Creating the empty file is the signal to stop.
    QFile flag(stop);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{path});
    const ScannedFile *seen = record(path);
    QVERIFY(seen);
    QCOMPARE(seen->fileSize, QFileInfo(path).size()); // the whole file
    // Once more, to show that the finished file is not submitted a second time.
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{path});
}

void TestEngineFolderScanner::beingWritten_withoutLease_waitsForUnchangedSizeAndTime()
{
    FileReadiness::Policy rule = FileReadiness::networkPolicy();
    rule.quietMs = 300;
    m_scanner->setReadinessPolicy(rule);
    const QString path = inFolder(QStringLiteral("copy.wav"));
    // One complete look: the check started by the tick must end before the file grows again, or it
    // could run into the next write.
    const auto look = [&] {
        tick();
        QVERIFY(QTest::qWaitFor([&] { return !m_scanner->isChecking(); }, 10000));
    };
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    // Grows between every two looks, faster than the quiet period.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(copy.write(QByteArray(1000, char(i))) == 1000);
        copy.flush();
        look();
        QTest::qWait(100);
        QVERIFY(queuedSources().isEmpty());
    }
    copy.close();
    QVERIFY(!record(path));
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{path});
    // Six writes of 1000 bytes: the record was made from the complete copy.
    QCOMPARE(record(path)->fileSize, qint64(6000));
}

void TestEngineFolderScanner::ownResults_inTheFolderOrItsOutputFolder_neverSubmitted()
{
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF take"));
    QVERIFY(settle());
    QCOMPARE(m_queue->filesSnapshot().size(), size_t(1));
    const QString result = QString::fromStdString(m_queue->filesSnapshot().front()->destination());

    // The service's result; an MP3 copy, registered as the client's own
    // output (once the folder was indexed) just before it is written; a
    // result in an output folder.
    QVERIFY(write(QFileInfo(result).fileName(), "processed"));
    OwnOutputs own;
    own.setSettings(m_settings.get());
    // Registered before the file exists, so that no tick can find it without a record and take it
    // for a new source.
    own.registerOwnOutput(inFolder(QStringLiteral("take-copy.mp3")));
    QVERIFY(write(QStringLiteral("take-copy.mp3"), "ID3 copy"));
    const QString outputs = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(outputs));
    const QString outside = QDir::toNativeSeparators(outputs + QStringLiteral("/take-result.wav"));
    {
        // The records are shared, so adding one takes the settings mutex.
        std::lock_guard<std::mutex> lock(m_settings->settingsMutex);
        folder().addScannedFile(outside);
    }
    QFile out(outside);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write("outside") == 7);
    out.close();
    QVERIFY(settle());

    QCOMPARE(queuedSources(), QStringList{inFolder("take.wav")});
    // Their sizes are taken once they are there; the client's own files
    // are never hashed.
    for (const auto &[path, size] : {std::pair{result, 9}, {inFolder(QStringLiteral("take-copy.mp3")), 8}, {outside, 7}}) {
        QCOMPARE(record(path)->fileSize, qint64(size));
        QVERIFY(record(path)->MD5.empty());
    }

    // Renamed by the user, a result is still the client's own.
    const QString renamed = inFolder(QStringLiteral("take final.wav"));
    QVERIFY(QFile::rename(result, renamed));
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{inFolder("take.wav")});
    // The new name was never registered. Its record has no digest, which tells it apart from a
    // source, whose record has one.
    QVERIFY(record(renamed) && record(renamed)->MD5.empty());
}

void TestEngineFolderScanner::renamedFile_notSubmittedOldRecordGoesInTheSameTick()
{
    // Large enough that its digest may take a tick or two.
    const QByteArray content(8 << 20, 'x');
    QVERIFY(write(QStringLiteral("first.wav"), content));
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{inFolder("first.wav")});

    QVERIFY(QFile::rename(inFolder("first.wav"), inFolder("second.wav")));
    QElapsedTimer clock;
    clock.start();
    while (!record(inFolder("second.wav")) && clock.elapsed() < 20000) {
        tick();
        // The old record stays until the new name is decided.
        if (!record(inFolder("second.wav")))
            QVERIFY(record(inFolder("first.wav")));
        QTest::qWait(10);
    }
    QVERIFY(record(inFolder("second.wav")));
    // The loop ended with the first tick that recorded the new name, and no tick has run since, so
    // the old record went in that very tick.
    QVERIFY(!record(inFolder("first.wav")));
    QCOMPARE(QString::fromStdString(record(inFolder("second.wav"))->MD5), md5(content));
    QVERIFY(settle());
    // The queue entry keeps the name under which the file was submitted; the rename neither
    // changes it nor adds another.
    QCOMPARE(queuedSources(), QStringList{inFolder("first.wav")});
}

void TestEngineFolderScanner::renamedFileOf2GiBAndMore_notSubmittedAgain()
{
    // Sparse: just over 2 GiB, whose size does not fit 32 bits.
    const qint64 size = (qint64(1) << 31) + 4096;
    const QString path = inFolder(QStringLiteral("long take.wav"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("RIFF") == 4);
        QVERIFY(file.resize(size));
    }
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{path});
    QCOMPARE(record(path)->fileSize, size);

    const QString renamed = inFolder(QStringLiteral("long take, final.wav"));
    QVERIFY(QFile::rename(path, renamed));
    QVERIFY(settle());
    QCOMPARE(queuedSources(), QStringList{path});
    QVERIFY(record(renamed));
    QCOMPARE(record(renamed)->fileSize, size);
    QVERIFY(!record(path));
}

void TestEngineFolderScanner::missingRecord_fileSavedAgain_submittedAgain()
{
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF take"));
    QVERIFY(settle());
    QCOMPARE(m_queue->filesSnapshot().size(), size_t(1));
    const QString result = QString::fromStdString(m_queue->filesSnapshot().front()->destination());

    QVERIFY(QFile::remove(inFolder("take.wav")));
    QVERIFY(settle());
    QVERIFY(!record(inFolder("take.wav")));
    // A queued file is still going to write its result: kept.
    QVERIFY(record(result));

    // The same content as before: with the old record gone there is no digest left to recognise it
    // by, so it counts as new.
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF take"));
    QVERIFY(settle());
    // The first entry is still waiting in the queue, and the second submission is added beside it.
    QCOMPARE(queuedSources(), QStringList({inFolder("take.wav"), inFolder("take.wav")}));
}

void TestEngineFolderScanner::removedPreset_switchesToDialogModeForGood()
{
    folder().preset = "103: Unchanged"; // the service no longer offers it
    QVERIFY(write(QStringLiteral("a.wav"), "RIFF a"));
    std::vector<FolderScanResult> results;
    QVERIFY(settle(&results));
    QVERIFY(queuedSources().isEmpty());
    // The scanner changed the setting itself; the test had left it off.
    QVERIFY(folder().showDialog);
    std::vector<FileRow> rows;
    for (const FolderScanResult &result : results) {
        QVERIFY(!result.notice && result.errors.isEmpty());
        rows.insert(rows.end(), result.folders.front().rows.begin(), result.folders.front().rows.end());
    }
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front().source, inFolder("a.wav"));
    // Without a usable preset the row proposes the source path itself, with no preset name added.
    QCOMPARE(rows.front().destination, inFolder("a.wav"));
    QCOMPARE(rows.front().preset, QStringLiteral("103: Unchanged"));
    QVERIFY(rows.front().checked);

    // Offered again: the folder keeps asking.
    m_presets.push_back("103: Unchanged");
    QVERIFY(write(QStringLiteral("b.wav"), "RIFF b"));
    // Cleared so that the count below covers just the ticks after b.wav was written.
    results.clear();
    QVERIFY(settle(&results));
    QVERIFY(queuedSources().isEmpty());
    QVERIFY(folder().showDialog);
    int rowsOfB = 0;
    for (const FolderScanResult &result : results)
        rowsOfB += int(result.folders.front().rows.size());
    // One row over all ticks: b.wav is offered once, and a.wav does not come back with it.
    QCOMPARE(rowsOfB, 1);
}

void TestEngineFolderScanner::closedDialog_queuesCheckedRowsWithTheFolderOptions()
{
    folder().showDialog = true;
    // The rows' files, where the scan does not see them.
    const QString rows = m_dir->filePath(QStringLiteral("rows"));
    QVERIFY(QDir().mkpath(rows));
    const auto rowFile = [&](const QString &name) { return QDir::toNativeSeparators(rows + QLatin1Char('/') + name); };
    for (const char *name : {"a.wav", "b.wav"}) {
        QFile file(rowFile(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
    }
    ClosedFolderDialog closed;
    // Forward slashes here, native ones in the settings: the folder must be found whichever form
    // the path has.
    closed.folderPath = QDir::fromNativeSeparators(m_in);
    closed.accepted = true;
    closed.showAgain = false;
    closed.dominantPreset = "102: Music master";
    // Three cases: a file that exists and is checked, one that is checked but missing, and one
    // that exists but is not checked.
    closed.rows = {FileRow{rowFile("a.wav"), inFolder("a-M.wav"), "102: Music master", 100, true},
                   FileRow{rowFile("gone.wav"), inFolder("gone-M.wav"), "102: Music master", 100, true},
                   FileRow{rowFile("b.wav"), inFolder("b-V.wav"), "101: Voice: clean", 100, false}};

    // No preset list yet: the result waits.
    const std::vector<std::string> presets = m_presets;
    m_presets.clear();
    QVERIFY(!m_scanner->canScan());
    // The dialog's answer is not used up by this tick. The caller keeps it and hands it in again,
    // as done below.
    QVERIFY(tick({closed}).folders.empty());
    QVERIFY(queuedSources().isEmpty());

    m_presets = presets;
    const FolderScanResult result = tick({closed});
    // The missing file is reported and does not stop the others. b.wav causes neither an error nor
    // an entry, since it was not checked.
    QCOMPARE(result.errors, "\nFile: " + rowFile("gone.wav") + "\n- Source file does not exist.");
    QCOMPARE(queuedSources(), QStringList{rowFile("a.wav")});
    QueuedFile *queued = m_queue->filesSnapshot().front();
    QCOMPARE(QString::fromStdString(queued->destination()), inFolder("a-M.wav"));
    QCOMPARE(queued->preset, std::string("102: Music master"));
    // These options come from the watched folder; the rows do not carry them.
    QVERIFY(queued->options.fromWatchedFolder && queued->options.encodeToMP3);
    // The dialog's dominant preset becomes the folder's own, and showAgain = false ends the dialog
    // mode.
    QCOMPARE(folder().preset, std::string("102: Music master"));
    QVERIFY(!folder().showDialog);

    // Cancelled: nothing is queued and the folder stays as it is.
    closed.accepted = false;
    closed.dominantPreset = "101: Voice: clean";
    tick({closed});
    QCOMPARE(m_queue->filesSnapshot().size(), size_t(1));
    QCOMPARE(folder().preset, std::string("102: Music master"));
}

void TestEngineFolderScanner::video_becomesVideoTaskAndNoAudioEntry()
{
    m_videos->setEnabled(true);
    QVERIFY(write(QStringLiteral("clip.MP4"), "not really a video"));
    QVERIFY(write(QStringLiteral("other.mkv"), "nor this one"));
    std::vector<FolderScanResult> results;
    QVERIFY(settle(&results));
    QVERIFY(queuedSources().isEmpty());
    // Videos go to the video list without a notice and without rows, so the usual signs of a new
    // file stay absent.
    for (const FolderScanResult &result : results)
        QVERIFY(!result.notice && result.folders.front().rows.empty());
    QCOMPARE(m_videos->files().size(), size_t(2));
    QStringList sources;
    for (const auto &task : m_videos->files()) {
        QCOMPARE(task->origin, 2);
        QCOMPARE(task->state, qint32(videoFile::WaitingToExtract));
        // For example, clip.MP4 gets "audioFrom-clip.wav" in the video list's temporary folder.
        QCOMPARE(task->audioTargetPath, QDir::toNativeSeparators(m_videos->tempFolder() + "/audioFrom-"
                                                                  + QFileInfo(task->sourcePath).completeBaseName()
                                                                  + ".wav"));
        sources << task->sourcePath;
    }
    // A group of its own each.
    QVERIFY(m_videos->files().at(0)->groupId != m_videos->files().at(1)->groupId);
    sources.sort();
    QCOMPARE(sources, QStringList({inFolder("clip.MP4"), inFolder("other.mkv")}));
    QVERIFY(record(inFolder("clip.MP4")));
}

void TestEngineFolderScanner::recordSaver_fileQueuedOnlyOnceItsRecordIsSaved()
{
    int saveRequests = 0;
    // The saver merely asks for a save. That it is done is reported separately, through
    // recordsSaved().
    m_scanner->setRecordSaver([&] { ++saveRequests; });
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF take"));
    // settle() would not do here: the scanner goes on waiting for the file until a save is
    // reported, and settle() would give up after 20 s.
    QVERIFY(QTest::qWaitFor(
        [&] {
            tick();
            return record(inFolder("take.wav")) != nullptr;
        },
        20000));
    QVERIFY(saveRequests > 0);
    // What the save will hold: the file and where its result will be.
    const QString result = inFolder("take-101_ Voice_ clean.wav");
    QVERIFY(record(result));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!tick().notice);
    QVERIFY(queuedSources().isEmpty());
    // A file held back for its record still counts as waited for.
    QVERIFY(m_scanner->isWaitingForFiles());

    // A save that began before the record was made does not count.
    m_scanner->recordsSaved(m_scanner->recordGeneration() - 1);
    QVERIFY(!tick().notice);
    m_scanner->recordsSaved(m_scanner->recordGeneration());
    // Reporting the save queues nothing by itself; the next tick does.
    const FolderScanResult queued = tick();
    QVERIFY(queued.notice);
    QCOMPARE(queued.notice->message, QStringLiteral("take.wav\n"));
    QCOMPARE(queuedSources(), QStringList{inFolder("take.wav")});
    // The same destination that was recorded before the save, so the saved record fits the queued
    // file.
    QCOMPARE(QString::fromStdString(m_queue->filesSnapshot().front()->destination()), result);
}

Journal &TestEngineFolderScanner::openJournal()
{
    // Replacing the journal destroys the previous one, so the queue manager must be given the new
    // one right away. It has to exist already when this is called.
    m_journal = std::make_unique<Journal>();
    m_journal->open(m_dir->filePath(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch());
    m_queue->setJournal(m_journal.get());
    return *m_journal;
}

// The new scanner gets neither the quick readiness rule from init() nor a record saver. A test
// that writes new files after a restart has to set them again.
void TestEngineFolderScanner::restart()
{
    // Taken down in the order of use, so the queue manager is gone before the journal it points
    // to.
    m_scanner.reset();
    m_queue.reset();
    m_journal.reset();
    m_queue = std::make_unique<QueueManager>();
    // Before the scanner is made, so that its first tick already finds the journal's entries.
    openJournal();
    m_scanner = std::make_unique<FolderScanner>();
    m_scanner->setSettings(m_settings.get());
    m_scanner->setQueueManager(m_queue.get());
    m_scanner->setVideoQueue(m_videos.get());
    m_scanner->setPresetSource([this] { return m_presets; });
}

JournalEntry TestEngineFolderScanner::journalEntry(const QString &source)
{
    // Read back as the next start would.
    m_journal->flush();
    Journal reread;
    reread.open(m_dir->filePath(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch());
    for (const JournalEntry &entry : reread.loaded())
        if (entry.source == source)
            return entry;
    // Offered files are kept apart from the other entries. Taking them from this second reading
    // does not use them up: the restart test calls this and still gets its row afterwards.
    for (const JournalEntry &entry : reread.takeOffered())
        if (entry.source == source)
            return entry;
    return JournalEntry();
}

void TestEngineFolderScanner::journal_newFileQueuedInTheTickThatFoundIt()
{
    // Without a journal the file would wait for its record to be saved, as in the test before.
    openJournal();
    int saveRequests = 0;
    // The requests are just counted, and no save is reported until the file has been queued.
    m_scanner->setRecordSaver([&] { ++saveRequests; });
    const QByteArray content = "RIFF take";
    QVERIFY(write(QStringLiteral("take.wav"), content));
    // No save reported: the journal entry stands in for the record.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The notice and the queue entry must belong together, so both are checked on the
            // result of the same tick.
            const FolderScanResult result = tick();
            if (!record(inFolder("take.wav")))
                return false;
            return result.notice && queuedSources() == QStringList{inFolder("take.wav")};
        },
        20000));
    QVERIFY(saveRequests > 0);
    QueuedFile *queued = m_queue->filesSnapshot().front();
    QVERIFY(queued->journalId > 0);
    JournalEntry entry = journalEntry(inFolder("take.wav"));
    // The queued file and its journal entry know each other by this number.
    QCOMPARE(entry.id, queued->journalId);
    QCOMPARE(entry.folder, folder().path);
    QCOMPARE(entry.digest, md5(content));
    QCOMPARE(entry.size, qint64(content.size()));
    // Not marked yet: the record exists in memory, but no save has been reported.
    QVERIFY(!entry.recorded);

    // A save that began before the record was made does not count.
    m_scanner->recordsSaved(m_scanner->recordGeneration() - 1);
    QVERIFY(!journalEntry(inFolder("take.wav")).recorded);
    // The generation is the right one, but with false as the second argument the entry stays
    // unmarked.
    m_scanner->recordsSaved(m_scanner->recordGeneration(), false);
    QVERIFY(!journalEntry(inFolder("take.wav")).recorded);
    m_scanner->recordsSaved(m_scanner->recordGeneration());
    QVERIFY(journalEntry(inFolder("take.wav")).recorded);
}

void TestEngineFolderScanner::journal_offeredFileOfferedAgainAfterARestart()
{
    openJournal();
    folder().showDialog = true;
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF take"));
    std::vector<FolderScanResult> results;
    QVERIFY(settle(&results));
    // Collects the rows of all ticks and folders, so a file offered twice would appear twice.
    const auto offered = [](const std::vector<FolderScanResult> &ticks) {
        QStringList rows;
        for (const FolderScanResult &result : ticks)
            for (const ScannedFolder &scanned : result.folders)
                for (const FileRow &row : scanned.rows)
                    rows << row.source;
        return rows;
    };
    QCOMPARE(offered(results), QStringList{inFolder("take.wav")});
    QCOMPARE(journalEntry(inFolder("take.wav")).stage, int(JournalEntry::Offered));

    // Stopped before the dialog was answered: the file comes back in it,
    // though its record says it was seen.
    restart();
    results.clear();
    // A single tick is enough, without waiting for the file to be checked anew.
    results.push_back(tick());
    QCOMPARE(offered(results), QStringList{inFolder("take.wav")});
    QVERIFY(queuedSources().isEmpty());

    ClosedFolderDialog closed;
    closed.folderPath = QDir::fromNativeSeparators(m_in);
    closed.accepted = true;
    closed.rows = {FileRow{inFolder("take.wav"), inFolder("take-V.wav"), "101: Voice: clean", 100, true}};
    tick({closed});
    QCOMPARE(queuedSources(), QStringList{inFolder("take.wav")});
    // Answered: taken on, and offered no more.
    QCOMPARE(journalEntry(inFolder("take.wav")).stage, int(JournalEntry::Taken));
    // The entry is now Taken, so this restart must not bring the file back into the dialog.
    restart();
    results.clear();
    results.push_back(tick());
    QVERIFY(offered(results).isEmpty());
}

void TestEngineFolderScanner::unavailableFolder_keepsItsRecords()
{
    QVERIFY(write(QStringLiteral("take.wav"), "RIFF take"));
    QVERIFY(settle());
    QCOMPARE(m_queue->filesSnapshot().size(), size_t(1));
    // Away (an unmounted drive) and back: nothing is forgotten, nothing
    // submitted again.
    const QString away = m_dir->filePath(QStringLiteral("away"));
    QVERIFY(QDir().rename(m_in, away));
    // One call covers one such warning, and the test fails if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Watched folder cannot be listed"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(tick().errors.isEmpty());
    QVERIFY(record(inFolder("take.wav")));
    // Moved back as a whole, the file still matches its record, so the queue stays at one entry.
    QVERIFY(QDir().rename(away, m_in));
    QVERIFY(settle());
    QCOMPARE(m_queue->filesSnapshot().size(), size_t(1));
    QVERIFY(record(inFolder("take.wav")));
}

// Runs without a GUI but with an event loop, which the waiting in these tests needs.
QTEST_GUILESS_MAIN(TestEngineFolderScanner)
#include "tst_engine_folderscanner.moc"
