/*
 * Checks the journal against a real SQLite file in a temporary directory. Most tests have two
 * halves: one Journal writes entries, flushes and goes out of scope, then a second one opens the
 * same path and its loaded() list is compared with what was written. Where loaded() is not enough,
 * sqlValue() looks into the file through a separate connection. The last two tests put a
 * QueueManager on top, one turning entries of an earlier run back into queued files, the other
 * following a newly added file into the journal.
 */
#include "queue/journal.h"
#include "queue/journalresume.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

// The journal on its own (schema, writes, what a reopen reads back, an
// unusable file) and what the queue makes of an earlier run's entries.
class TestQueueJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the journal of another.
    void init();
    void newJournal_walAndSchemaVersion();
    void writesReadBackAfterReopen();
    void unusableFile_movedAsideAndEmptyJournalUsed_data();
    void unusableFile_movedAsideAndEmptyJournalUsed();
    void finished_prunedAfter30DaysAndNewest1000Loaded();
    void unrecordedWatchedFile_matchedOnceByPathSizeAndDigest();
    void manyFilesAtOnce_allCommitted();
    void resume_eachStage_data();
    void resume_eachStage();
    void queue_entryWrittenBeforeTheFileCanBeHandedOn();

private:
    // Opening this path a second time within a test is what stands for a restart of the program.
    QString path() const { return m_dir->filePath(QStringLiteral("journal.db")); }
    // Milliseconds, the unit of takenAtMs and finishedAtMs, so ages can be added and subtracted
    // directly.
    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
    // One value of an SQL query against the file, through a connection of its own.
    QVariant sqlValue(const QString &sql);
    QString touch(const QString &name);

    // Replaced by init(), which deletes the previous directory with its files; within one test the
    // files outlive each Journal object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestQueueJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Gives the first column of the first row. If opening or the statement fails, or no row comes
// back, the result is an invalid QVariant, which isNull() reports as null and toInt() turns into
// 0.
QVariant TestQueueJournal::sqlValue(const QString &sql)
{
    QVariant value;
    {
        // The inner block destroys the query and the database handle before removeDatabase(),
        // since Qt warns about a connection that is still in use. The value is declared outside so
        // that it survives the block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path());
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

// Writes exactly four bytes; the queue test below relies on that size. A failure ends the run
// through qFatal() because QVERIFY returns without a value and so does not fit a function that
// returns a string.
QString TestQueueJournal::touch(const QString &name)
{
    const QString file = m_dir->filePath(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write("RIFF") != 4)
        qFatal("cannot create %s", qPrintable(file));
    return file;
}

// SQLite keeps both the WAL mode and user_version in the database file, so a different connection
// can read them after the journal has been destroyed.
void TestQueueJournal::newJournal_walAndSchemaVersion()
{
    {
        Journal journal;
        const Journal::OpenProblem problem = journal.open(path(), now());
        QVERIFY2(problem.reason.isEmpty(), qPrintable(problem.reason));
        QVERIFY(journal.isOpen());
        QVERIFY(journal.loaded().empty());
    }
    QCOMPARE(sqlValue(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(sqlValue(QStringLiteral("PRAGMA user_version")).toInt(), Journal::schemaVersion);
}

// Two entries are added, one is updated and the other removed, so the reopen has to reflect all
// three kinds of write.
void TestQueueJournal::writesReadBackAfterReopen()
{
    qint64 first = 0;
    qint64 gone = 0;
    {
        Journal journal;
        journal.open(path(), now());
        JournalEntry entry;
        entry.source = QStringLiteral("/music/take 1.wav");
        entry.size = 5'000'000'000LL; // beyond 32 bits
        entry.digest = QStringLiteral("0123456789abcdef0123456789abcdef");
        entry.folder = QStringLiteral("/music");
        entry.priority = 100;
        entry.preset = QStringLiteral("101: Voice: clean");
        entry.options.encodeToMP3 = true;
        entry.options.postProcessing_Arguments = QStringLiteral("normalize: -16 lufs");
        entry.options.postProcessing_TruePeakCeiling = -1.5;
        entry.destination = QStringLiteral("/out/take 1-clean.wav");
        // add() fills in the id of the entry it is given, which is why the id can be read right
        // after the call.
        journal.add(entry);
        first = entry.id;
        // The copy still carries the id of the first entry; add() has to replace it with a new
        // one, as the check on gone shows.
        JournalEntry other = entry;
        journal.add(other);
        gone = other.id;
        QVERIFY(gone > first);

        // An update names the row by id and sets just the fields of this stage. The checks after
        // the reopen show that source, preset, options and the rest keep the values from add().
        JournalUpdate known;
        known.id = first;
        known.stage = JournalEntry::JobKnown;
        known.jobId = 4711;
        known.workSource = QStringLiteral("/music/take 1-nr.wav");
        known.flags = JournalEntry::MonoConverted;
        journal.update(known);
        journal.remove(gone);
        QVERIFY(journal.flush());
    }
    Journal journal;
    journal.open(path(), now());
    QCOMPARE(journal.loaded().size(), std::size_t(1));
    const JournalEntry &read = journal.loaded().front();
    QCOMPARE(read.id, first);
    QCOMPARE(read.source, QStringLiteral("/music/take 1.wav"));
    QCOMPARE(read.size, 5'000'000'000LL);
    QCOMPARE(read.digest, QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(read.folder, QStringLiteral("/music"));
    QCOMPARE(read.priority, 100);
    QCOMPARE(read.preset, QStringLiteral("101: Voice: clean"));
    QVERIFY(read.options.encodeToMP3);
    QCOMPARE(read.options.postProcessing_Arguments, QStringLiteral("normalize: -16 lufs"));
    QCOMPARE(read.options.postProcessing_TruePeakCeiling, -1.5);
    // This option was not set above, and it has to come back as a null string, not merely an empty
    // one.
    QVERIFY(read.options.preProcessing_Arguments.isNull());
    QCOMPARE(read.destination, QStringLiteral("/out/take 1-clean.wav"));
    QCOMPARE(read.stage, int(JournalEntry::JobKnown));
    QCOMPARE(read.jobId, 4711);
    QCOMPARE(read.workSource, QStringLiteral("/music/take 1-nr.wav"));
    QCOMPARE(read.flags, int(JournalEntry::MonoConverted));
    // The test leaves this time unset when adding, so the caller does not have to supply it.
    QVERIFY(read.takenAtMs > 0);
    // New ids never reuse one of an earlier run, removed ones included.
    JournalEntry next;
    next.source = QStringLiteral("/music/next.wav");
    journal.add(next);
    // The removed row had the highest id. With ids 1 and 2 and 2 removed, counting on from the
    // highest row left would hand out 2 again, so the journal has to remember more than the rows
    // it still holds.
    QVERIFY(next.id > gone);
}

void TestQueueJournal::unusableFile_movedAsideAndEmptyJournalUsed_data()
{
    QTest::addColumn<QByteArray>("setup");
    // This text becomes the whole file, while the two rows below pass a keyword that tells the
    // test how to spoil a real journal.
    QTest::newRow("not a database") << QByteArray("this is no SQLite file, just text\n");
    QTest::newRow("damaged pages") << QByteArray("damage");
    QTest::newRow("newer schema") << QByteArray("newer");
}

// Each row prepares an unusable file and notes its bytes, then expects open() to keep that file
// under another name and to start a working journal at the old path.
void TestQueueJournal::unusableFile_movedAsideAndEmptyJournalUsed()
{
    QFETCH(QByteArray, setup);
    if (setup == "damage" || setup == "newer") {
        {
            Journal journal;
            journal.open(path(), now());
            // 2000 destinations of 200 characters make the file far larger than the 64 KB checked
            // below, so the garbage lands on pages in use.
            for (int i = 0; i < 2000; ++i) {
                JournalEntry entry;
                entry.source = QStringLiteral("/music/%1.wav").arg(i);
                entry.destination = QString(200, QLatin1Char('x'));
                journal.add(entry);
            }
            QVERIFY(journal.flush());
        }
        if (setup == "newer") {
            QVERIFY(sqlValue(QStringLiteral("PRAGMA user_version=99")).isNull());
            QCOMPARE(sqlValue(QStringLiteral("PRAGMA user_version")).toInt(), 99);
        } else {
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 64 * 1024);
            // Garbage over the pages of the table, the header left alone.
            file.seek(8192);
            // Overwrites bytes 8192 to 40959, which lies inside the file, so its size stays the
            // same.
            QVERIFY(file.write(QByteArray(32 * 1024, '\x5a')) > 0);
        }
    } else {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(setup);
    }
    QFile original(path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Read before open(), because the journal moves this file away. It is closed again since an
    // open handle can block a rename on Windows.
    const QByteArray before = original.readAll();
    original.close();

    Journal journal;
    const Journal::OpenProblem problem = journal.open(path(), now());
    QVERIFY(!problem.reason.isEmpty());
    // The reason reports the problem with the old file; the replacement is still a file on disk
    // and not a journal held in memory.
    QVERIFY(!problem.inMemoryOnly);
    QVERIFY2(problem.movedTo.startsWith(path() + QStringLiteral(".unreadable-")), qPrintable(problem.movedTo));
    QFile moved(problem.movedTo);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    // The file set aside has to match byte for byte, so whatever could be recovered from it is
    // still there.
    QCOMPARE(moved.readAll(), before);
    QVERIFY(journal.loaded().empty());
    // The new journal takes entries and keeps them.
    JournalEntry entry;
    entry.source = QStringLiteral("/music/new.wav");
    // add() returns a sequence number, and waitFor() with that number returns once the entry is
    // written.
    QVERIFY(journal.waitFor(journal.add(entry)));
    journal.close();
    Journal reopened;
    // An empty reason shows that the replacement is itself a valid journal and is not moved aside
    // in turn.
    QVERIFY(reopened.open(path(), now()).reason.isEmpty());
    QCOMPARE(reopened.loaded().size(), std::size_t(1));
}

void TestQueueJournal::finished_prunedAfter30DaysAndNewest1000Loaded()
{
    const qint64 day = 24LL * 3600 * 1000;
    // One fixed time serves for the entries and for both open() calls, so the ages do not shift
    // while the test runs.
    const qint64 start = now();
    {
        Journal journal;
        journal.open(path(), start);
        const auto finish = [&journal](const QString &name, int stage, qint64 at) {
            JournalEntry entry;
            entry.source = name;
            entry.stage = stage;
            entry.finishedAtMs = at;
            journal.add(entry);
        };
        finish(QStringLiteral("old.wav"), JournalEntry::Done, start - 31 * day);
        // Entry i finished i seconds after the point 29 days ago, so all 1100 are inside the 30
        // days and have distinct times. Done and Failed alternate because both count as finished.
        for (int i = 0; i < 1100; ++i)
            finish(QStringLiteral("done-%1.wav").arg(i), i % 2 ? JournalEntry::Done : JournalEntry::Failed,
                   start - 29 * day + i * 1000);
        JournalEntry waiting;
        waiting.source = QStringLiteral("waiting.wav"); // unfinished: kept however old
        waiting.takenAtMs = start - 60 * day;
        journal.add(waiting);
        QVERIFY(journal.flush());
    }
    Journal journal;
    journal.open(path(), start);
    const std::vector<JournalEntry> &loaded = journal.loaded();
    // The limit applies to finished entries, and the unfinished one comes on top and first. Of
    // done-0 to done-1099 the newest 1000 are loaded, which leaves out done-0 to done-99 and makes
    // done-100 the oldest shown.
    QCOMPARE(loaded.size(), std::size_t(1 + Journal::finishedShown));
    QCOMPARE(loaded.front().source, QStringLiteral("waiting.wav"));
    // Oldest first, so the newest card comes last and shows first.
    QCOMPARE(loaded[1].source, QStringLiteral("done-100.wav"));
    QCOMPARE(loaded.back().source, QStringLiteral("done-1099.wav"));
    QCOMPARE(sqlValue(QStringLiteral("SELECT COUNT(*) FROM files WHERE source = 'old.wav'")).toInt(), 0);
    // 1100 finished entries and the waiting one. The hundred that were not loaded remain in the
    // table; not being shown is different from being pruned.
    QCOMPARE(sqlValue(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 1101);
}

// takeUnrecorded() gives the id of the matching entry, or 0 when there is none. The misses are
// tried before the hit, which also shows that a miss does not use up the entry.
void TestQueueJournal::unrecordedWatchedFile_matchedOnceByPathSizeAndDigest()
{
    qint64 unrecorded = 0;
    {
        Journal journal;
        journal.open(path(), now());
        JournalEntry entry;
        entry.source = QStringLiteral("/watched/a.wav");
        entry.size = 1234;
        entry.digest = QStringLiteral("aa");
        entry.folder = QStringLiteral("/watched");
        journal.add(entry);
        unrecorded = entry.id;
        // Path aside, this copy differs from the entry above only in being recorded, so that flag
        // is what keeps it from matching.
        JournalEntry recorded = entry;
        recorded.source = QStringLiteral("/watched/b.wav");
        recorded.recorded = true;
        journal.add(recorded);
        JournalEntry byHand = entry;
        byHand.source = QStringLiteral("/watched/c.wav");
        // With no folder the entry does not count as coming from a watched folder, although path,
        // size and digest would match.
        byHand.folder.clear();
        journal.add(byHand);
        QVERIFY(journal.flush());
    }
    Journal journal;
    journal.open(path(), now());
    QCOMPARE(journal.takeUnrecorded(QStringLiteral("/watched/a.wav"), 1234, QStringLiteral("bb")), 0);
    QCOMPARE(journal.takeUnrecorded(QStringLiteral("/watched/a.wav"), 1235, QStringLiteral("aa")), 0);
    QCOMPARE(journal.takeUnrecorded(QStringLiteral("/watched/b.wav"), 1234, QStringLiteral("aa")), 0);
    QCOMPARE(journal.takeUnrecorded(QStringLiteral("/watched/c.wav"), 1234, QStringLiteral("aa")), 0);
    QCOMPARE(journal.takeUnrecorded(QStringLiteral("/watched/a.wav"), 1234, QStringLiteral("aa")), unrecorded);
    // Once: a file saved there again later is a new file.
    QCOMPARE(journal.takeUnrecorded(QStringLiteral("/watched/a.wav"), 1234, QStringLiteral("aa")), 0);
}

// Adds without waiting in between, then waits for the last sequence number. Reaching it has to
// mean that the earlier ones are committed too, which the row count confirms.
void TestQueueJournal::manyFilesAtOnce_allCommitted()
{
    {
        Journal journal;
        journal.open(path(), now());
        quint64 last = 0;
        for (int i = 0; i < 10000; ++i) {
            JournalEntry entry;
            entry.source = QStringLiteral("/music/%1.wav").arg(i);
            last = journal.add(entry);
        }
        QVERIFY(journal.waitFor(last));
        QCOMPARE(journal.committed(), last);
    }
    QCOMPARE(sqlValue(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 10000);
}

// The error column is compared as a prefix, because the message about a missing result goes on
// after the colon. Finished entries are shown again but not counted as resumed.
void TestQueueJournal::resume_eachStage_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("sourceThere"); // the source, or for Downloaded the downloaded result
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("counted");

    QTest::newRow("taken") << int(JournalEntry::Taken) << true << int(FileState::Waiting) << QString() << true;
    QTest::newRow("taken, source gone") << int(JournalEntry::Taken) << false << int(FileState::Error)
                                        << QStringLiteral("Source file does not exist.") << true;
    QTest::newRow("body sent") << int(JournalEntry::BodySent) << true << int(FileState::Error)
                               << QString::fromLatin1(journalresume::bodySentText) << true;
    // The job already exists at the service, so the file can wait for its result without the
    // source.
    QTest::newRow("job known, source gone") << int(JournalEntry::JobKnown) << false << int(FileState::Waiting)
                                            << QString() << true;
    QTest::newRow("downloaded") << int(JournalEntry::Downloaded) << true << int(FileState::Waiting) << QString()
                                << true;
    QTest::newRow("downloaded, result gone") << int(JournalEntry::Downloaded) << false << int(FileState::Error)
                                             << QStringLiteral("The downloaded result is gone: ") << true;
    QTest::newRow("done") << int(JournalEntry::Done) << false << int(FileState::Done) << QString() << false;
    QTest::newRow("failed") << int(JournalEntry::Failed) << true << int(FileState::Error)
                            << QStringLiteral("Error processing file (err 11)") << false;
}

void TestQueueJournal::resume_eachStage()
{
    QFETCH(int, stage);
    QFETCH(bool, sourceThere);
    QFETCH(int, state);
    QFETCH(QString, error);
    QFETCH(bool, counted);

    const QString source = sourceThere ? touch(QStringLiteral("take.wav")) : m_dir->filePath(QStringLiteral("take.wav"));
    const QString downloaded = m_dir->filePath(QStringLiteral("take-clean.tmp"));
    if (stage == JournalEntry::Downloaded && sourceThere)
        touch(QStringLiteral("take-clean.tmp"));
    {
        Journal journal;
        journal.open(path(), now());
        JournalEntry entry;
        entry.source = source;
        entry.preset = QStringLiteral("101: Voice: clean");
        entry.destination = m_dir->filePath(QStringLiteral("take-clean.wav"));
        entry.stage = stage;
        // Job id, result and flags are filled in for each stage, even where they have no use. That
        // way the checks below show that resuming picks just what belongs to the stage: the Taken
        // row stores job 77 but must end with resumeJobId 0.
        entry.jobId = 77;
        entry.result = downloaded;
        entry.flags = JournalEntry::MonoConverted;
        entry.outputs = QStringList{QStringLiteral("/out/take-clean-16lufs.wav")};
        if (stage == JournalEntry::Failed)
            entry.error = error;
        // Dated now, so that the pruning of old finished entries does not apply to this one.
        if (JournalEntry::isFinished(stage))
            entry.finishedAtMs = now();
        journal.add(entry);
        QVERIFY(journal.flush());
    }
    Journal journal;
    journal.open(path(), now());
    // Declared after the journal it points to, and therefore destroyed before it.
    QueueManager queue;
    queue.setJournal(&journal);
    QCOMPARE(journalresume::resume(queue, journal), counted ? 1 : 0);
    QCOMPARE(queue.resumedCount(), counted ? 1 : 0);
    const std::vector<QueuedFile *> files = queue.filesSnapshot();
    QCOMPARE(files.size(), std::size_t(1));
    const QueuedFile &file = *files.front();
    QCOMPARE(file.state(), state);
    QVERIFY2(QString::fromStdString(file.errorMessage()).startsWith(error), file.errorMessage().c_str());
    QCOMPARE(file.restored, !counted);
    QCOMPARE(file.originalSource(), source.toStdString());
    if (state == FileState::Error && counted)
        QVERIFY(file.resubmittable()); // the user may send it anew
    // Nothing that has reached the service is sent to it again.
    QCOMPARE(file.resumeJobId, state == FileState::Waiting && stage == JournalEntry::JobKnown ? 77 : 0);
    QCOMPARE(QString::fromStdString(file.resumeResult),
             state == FileState::Waiting && stage == JournalEntry::Downloaded ? downloaded : QString());
    // A file that was merely taken starts from the beginning, so a stored mono flag is not carried
    // over for it.
    QCOMPARE(file.monoConverted, state == FileState::Waiting && stage != JournalEntry::Taken);
    if (stage == JournalEntry::Done)
        QCOMPARE(file.additionalOutputs, std::vector<std::string>{"/out/take-clean-16lufs.wav"});
}

void TestQueueJournal::queue_entryWrittenBeforeTheFileCanBeHandedOn()
{
    Journal journal;
    journal.open(path(), now());
    QueueManager queue;
    queue.setJournal(&journal);
    // The folder and digest given here have to arrive in the journal unchanged.
    QueueManager::Intake intake;
    intake.folder = m_dir->path();
    intake.digest = "d41d8cd98f00b204e9800998ecf8427e";
    const QString source = touch(QStringLiteral("take.wav"));
    QueuedFile *file = queue.addFileToQueue(source, 100, m_dir->filePath(QStringLiteral("take-clean.wav")),
                                            QStringLiteral("101: Voice: clean"), FileOptions(), intake);
    QVERIFY(file);
    QVERIFY(file->journalId > 0);
    QVERIFY(file->journalSeq > 0);
    // The file keeps the sequence number of its entry, so whoever hands it on can first wait until
    // the entry is on disk.
    QVERIFY(journal.waitFor(file->journalSeq));
    journal.close();

    Journal reopened;
    reopened.open(path(), now());
    QCOMPARE(reopened.loaded().size(), std::size_t(1));
    const JournalEntry &entry = reopened.loaded().front();
    QCOMPARE(entry.id, file->journalId);
    QCOMPARE(entry.stage, int(JournalEntry::Taken));
    QCOMPARE(entry.source, source);
    // The four bytes written by touch(); the size was not passed in, so it is read from the file.
    QCOMPARE(entry.size, qint64(4));
    QCOMPARE(entry.digest, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    QCOMPARE(entry.folder, m_dir->path());
    QCOMPARE(entry.priority, 100);
    QCOMPARE(entry.destination, QString::fromStdString(file->destination()));
    QVERIFY(!entry.recorded);
}

QTEST_GUILESS_MAIN(TestQueueJournal)
#include "tst_queue_journal.moc"
