/*
 * Exercises the queue manager and its file records without a service that answers. Most tests
 * build a manager of their own, add files from a temporary directory and inspect the records
 * through the pointers addFileToQueue() returns. The manager owns those records until removeFile()
 * hands one back, so a pointer is good only as long as its owner. Two tests start worker sessions
 * against a local address to check the manager's states, and the last few use a QueuedFile with no
 * manager at all.
 */
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "service/sessionmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

// The queue manager without a service: adding files, the destination rules,
// refusals, record fields and the pass before any session exists.
class TestQueueManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so files made by one row cannot occupy destination
    // names in the next.
    void init();
    void destination_data();
    void destination();
    void destination_queuedFilesCount();
    void refusals_data();
    void refusals();
    void addedRecord();
    void needsWavConversion_data();
    void needsWavConversion();
    void passBeforeCreateSessions();
    void createSessions_count_data();
    void createSessions_count();
    void createSessions_secondCallFails();
    void removeAndFind();
    void changedFiles_eachRealChangeReportedOnceUntilTaken();
    void stateEntryClearsStageFlag();
    void originalSourceOnce();
    void stateNames();
    void dumpText();

private:
    QString touch(const QString &name);

    // Destination names depend on which files exist here, so a directory shared between tests
    // would change the expected numbers.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestQueueManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Creates an empty file, which is enough because adding to the queue asks for the source to exist
// and not for valid audio.
QString TestQueueManager::touch(const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    return path;
}

// A taken name gets a number in front of the extension, and the first free number wins. The
// requested spelling is kept.
void TestQueueManager::destination_data()
{
    QTest::addColumn<QString>("destination"); // relative to the folder; "=" is the source
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free name kept") << "out.wav" << QStringList() << "out.wav";
    QTest::newRow("equal to source") << "=" << QStringList() << "in (1).wav";
    // Names are compared without regard to letter case on each platform, so IN.WAV collides with
    // in.wav even where the file system would allow both.
    QTest::newRow("source in other letter case") << "IN.WAV" << QStringList() << "IN (1).WAV";
    QTest::newRow("existing file") << "out.wav" << QStringList{"out.wav"} << "out (1).wav";
    // out.wav and out (1).wav are both on disk, so the count goes on to 2.
    QTest::newRow("existing numbered too") << "out.wav" << QStringList{"out.wav", "out (1).wav"} << "out (2).wav";
    // An existing number is not counted up: "out (1)" is the whole base name, and the new number
    // is appended to it.
    QTest::newRow("counts from the plain name") << "out (1).wav" << QStringList{"out (1).wav"} << "out (1) (1).wav";
}

void TestQueueManager::destination()
{
    QFETCH(QString, destination);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    const QString source = touch("in.wav");
    for (const QString &name : existing)
        touch(name);
    QueueManager manager;
    const QString target = destination == "=" ? source : m_dir->filePath(destination);
    QueuedFile *file = manager.addFileToQueue(source, 10, target, QStringLiteral("101: Voice"), FileOptions());
    QVERIFY(file);
    // The record stores its destination with the separators of the platform, so the expected path
    // is converted before comparing.
    QCOMPARE(QString::fromStdString(file->destination()), QDir::toNativeSeparators(m_dir->filePath(expected)));
}

// Here the names are blocked by the queue's own list, without any result file on disk.
void TestQueueManager::destination_queuedFilesCount()
{
    // No result exists yet, but a queued file already claims the name.
    const QString source = touch("in.wav");
    const QString target = m_dir->filePath("out.wav");
    QueueManager manager;
    QueuedFile *first = manager.addFileToQueue(source, 10, target, "101: Voice", FileOptions());
    QueuedFile *second = manager.addFileToQueue(source, 10, target, "101: Voice", FileOptions());
    // Compared without letter case, OUT.wav is claimed by the first file and OUT (1).wav by the
    // second, so this one gets number 2.
    QueuedFile *third = manager.addFileToQueue(source, 10, m_dir->filePath("OUT.wav"), "101: Voice", FileOptions());
    QVERIFY(first && second && third);
    QCOMPARE(QString::fromStdString(first->destination()), target);
    QCOMPARE(QString::fromStdString(second->destination()), m_dir->filePath("out (1).wav"));
    QCOMPARE(QString::fromStdString(third->destination()), m_dir->filePath("OUT (2).wav"));
    QVERIFY(!QFile::exists(target));

    // Once out of the list the name is free again.
    manager.removeFile(first->fileId);
    // removeFile() returned the ownership and the result was dropped, which deleted the record.
    // The pointer first must not be used from here on.
    QueuedFile *fourth = manager.addFileToQueue(source, 10, target, "101: Voice", FileOptions());
    QVERIFY(fourth);
    QCOMPARE(QString::fromStdString(fourth->destination()), target);

    // A destination replaced later (the result written under another name,
    // a local stage's output) claims the new name and frees the old one.
    second->setDestination(QDir::toNativeSeparators(m_dir->filePath("Renamed.wav")).toStdString());
    // Differs from Renamed.wav in letter case alone, so it is moved to number 1, while the next
    // file gets out (1).wav, the name that second gave up.
    QueuedFile *fifth = manager.addFileToQueue(source, 10, m_dir->filePath("renamed.WAV"), "101: Voice", FileOptions());
    QueuedFile *sixth = manager.addFileToQueue(source, 10, m_dir->filePath("out (1).wav"), "101: Voice", FileOptions());
    QVERIFY(fifth && sixth);
    QCOMPARE(QString::fromStdString(fifth->destination()), m_dir->filePath("renamed (1).WAV"));
    QCOMPARE(QString::fromStdString(sixth->destination()), m_dir->filePath("out (1).wav"));
    // Looking up by destination ignores letter case as well, and finds the file by its current
    // name, not the one it was added with.
    QCOMPARE(manager.findByDestination(m_dir->filePath("RENAMED.wav").toStdString()), second);
    QCOMPARE(manager.findByDestination(m_dir->filePath("out (2).wav").toStdString()), third);
}

// With two things wrong the source is reported, so it is checked before the folder. An empty
// destination is refused with the message for a missing folder.
void TestQueueManager::refusals_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing source") << false << "out.wav" << "Source file does not exist.";
    QTest::newRow("missing folder") << true << "nowhere/out.wav" << "Destination directory does not exist.";
    QTest::newRow("both missing: source first") << false << "nowhere/out.wav" << "Source file does not exist.";
    QTest::newRow("empty destination") << true << "" << "Destination directory does not exist.";
}

// A refusal returns null and must leave no trace apart from lastError(): no callback, no list
// entry and no remembered preset.
void TestQueueManager::refusals()
{
    QFETCH(bool, sourceExists);
    QFETCH(QString, destination);
    QFETCH(QString, message);
    const QString source = sourceExists ? touch("in.wav") : m_dir->filePath("in.wav");
    QueueManager manager;
    int callbacks = 0;
    manager.setFileAddedCallback([&](const std::string &) { ++callbacks; });
    // An empty name joined to the directory would give a path that is not empty, so that row has
    // to pass an empty string itself.
    const QString target = destination.isEmpty() ? QString() : m_dir->filePath(destination);
    QVERIFY(!manager.addFileToQueue(source, 10, target, "101: Voice", FileOptions()));
    QCOMPARE(QString::fromStdString(manager.lastError()), message);
    QVERIFY(manager.filesSnapshot().empty());
    QCOMPARE(callbacks, 0);
    QVERIFY(manager.lastPreset().empty());

    // A later success does not clear the reason of the refusal.
    QVERIFY(manager.addFileToQueue(touch("ok.wav"), 10, m_dir->filePath("ok-out.wav"), "101: Voice", FileOptions()));
    // Because the text stays, callers have to judge success by the returned pointer and read
    // lastError() only after a null.
    QCOMPARE(QString::fromStdString(manager.lastError()), message);
}

// Checks the fields of a newly added record and what the manager remembers about the addition.
void TestQueueManager::addedRecord()
{
    const QString source = touch("in.wav");
    QueueManager manager;
    std::vector<std::string> seen;
    manager.setFileAddedCallback([&](const std::string &destination) {
        // Called while the list is locked; the file is already in it.
        seen.push_back(destination);
    });
    FileOptions options;
    options.preset = "102: Music";
    options.encodeToMP3 = true;
    // Uses the overload with std::string arguments; the next call goes through the QString one,
    // and both have to fill the record alike.
    QueuedFile *a = manager.addFileToQueue(source.toStdString(), 100, m_dir->filePath("a.wav").toStdString(),
                                           std::string("102: Music"), options);
    QueuedFile *b = manager.addFileToQueue(source, 10, m_dir->filePath("b.wav"), "101: Voice", FileOptions());
    QVERIFY(a && b);
    // Ids rise by one with each record and start no lower than 2000.
    QCOMPARE(b->fileId, a->fileId + 1);
    QVERIFY(a->fileId >= 2000);
    QCOMPARE(a->state(), int(FileState::Waiting));
    QCOMPARE(a->source(), source.toStdString());
    QCOMPARE(a->originalSource(), source.toStdString());
    QCOMPARE(a->preset, std::string("102: Music"));
    QCOMPARE(a->priority, 100);
    QVERIFY(a->options.encodeToMP3);
    QCOMPARE(a->preProcessingStatus.load(), 6);
    QVERIFY(!a->preDone && !a->postDone && !a->resubmittable());
    QVERIFY(a->details().empty() && a->errorMessage().empty());
    // The callback ran once for each file, in order, and received the destination as the record
    // holds it.
    QCOMPARE(seen, (std::vector<std::string>{a->destination(), b->destination()}));
    // The preset of the most recent addition, not of the first file in the list.
    QCOMPARE(manager.lastPreset(), std::string("101: Voice"));
    QCOMPARE(manager.filesSnapshot(), (std::vector<QueuedFile *>{a, b}));

    // A file added by hand leaves its source alone when nothing pre-processes.
    QCOMPARE(FileOptions().preProcessing_Result, 0);
}

// Conversion is needed when the source is an MP3 and a local step is left before or after the
// service. Lines that skip noise reduction and blank lines do not count as steps.
void TestQueueManager::needsWavConversion_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("pre");
    QTest::addColumn<QString>("post");
    QTest::addColumn<bool>("expected");
    QTest::newRow("mp3, nothing local") << "a.mp3" << QString() << QString() << false;
    QTest::newRow("mp3, post") << "a.mp3" << QString() << "normOp00: -16" << true;
    QTest::newRow("MP3 upper case, pre") << "a.MP3" << "mstOp00" << QString() << true;
    QTest::newRow("mp3, skipped noise reduction only") << "a.mp3" << "nredOp00: skip\n" << QString() << false;
    // Both lines are skips despite their letter case, and the other argument is only white space,
    // so no step remains.
    QTest::newRow("mp3, skip in other case, twice") << "a.mp3" << "NREDOP00: SKIP\nnredop00: Skip" << " \n " << false;
    // One real step next to the skipped one is enough.
    QTest::newRow("mp3, skip and a real step") << "a.mp3" << "nredOp00: skip\nmstOp00" << QString() << true;
    // The same step on a WAV source needs no conversion, so the rule looks at the extension too.
    QTest::newRow("wav, post") << "a.wav" << QString() << "normOp00: -16" << false;
}

// The rule is checked twice: through the static function, and as the value stored in the record
// when the file is added.
void TestQueueManager::needsWavConversion()
{
    QFETCH(QString, source);
    QFETCH(QString, pre);
    QFETCH(QString, post);
    QFETCH(bool, expected);
    FileOptions options;
    options.preProcessing_Arguments = pre;
    options.postProcessing_Arguments = post;
    QCOMPARE(QueueManager::needsWavConversion(source, options), expected);

    QueueManager manager;
    QueuedFile *file = manager.addFileToQueue(touch(source), 10, m_dir->filePath("out.wav"), "101: Voice", options);
    QVERIFY(file);
    QCOMPARE(file->needsWavConversion, expected);
}

// A pass before createSessions() must be harmless: it returns false and changes neither the
// manager's state nor the file's.
void TestQueueManager::passBeforeCreateSessions()
{
    QueueManager manager;
    // With credentials set, a missing login cannot be what holds the pass back.
    manager.setCredentials("test@brivasto.test", "secret");
    QueuedFile *file = manager.addFileToQueue(touch("in.wav"), 10, m_dir->filePath("out.wav"), "101: Voice", FileOptions());
    QVERIFY(!manager.processQueue(false, false));
    QVERIFY(!manager.processQueue(true, false));
    QCOMPARE(manager.state(), int(ManagerState::Initializing));
    QCOMPARE(file->state(), int(FileState::Waiting));
    QCOMPARE(file->sessionId.load(), 0);
    // The credit reads -1 as long as no service has reported one, which keeps it apart from a real
    // balance of 0.
    QCOMPARE(manager.currentCredit(), -1.0f);
}

void TestQueueManager::createSessions_count_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("four") << 4 << 4;
    // Requests above four are cut down to four without an error.
    QTest::newRow("seven gives four") << 7 << 4;
}

// Follows the sessions from start to stop: without a token the manager waits for login information
// with its workers running.
void TestQueueManager::createSessions_count()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    QueueManager manager;
    // Nothing listens there; the workers just wait for a token.
    QVERIFY(manager.createSessions("http://127.0.0.1:9", requested));
    QCOMPARE(manager.state(), int(ManagerState::WaitingForLoginInfo));
    QCOMPARE(manager.sessionCount(), expected);
    QCOMPARE(manager.serviceAddress(), std::string("http://127.0.0.1:9"));
    for (int i = 0; i < expected; ++i)
        QVERIFY(manager.session(i) && manager.session(i)->isRunning());
    // One past the last session. session() may return null there or an object that is not running;
    // both are accepted.
    QVERIFY(!manager.session(expected) || !manager.session(expected)->isRunning());
    // After stop() the manager is finished: the sessions are gone and a further pass returns
    // false.
    QVERIFY(manager.stop());
    QCOMPARE(manager.state(), int(ManagerState::Finished));
    QCOMPARE(manager.sessionCount(), 0);
    QVERIFY(!manager.processQueue(false, false));
}

// The second call throws and puts the manager into the Error state, in which passes are refused.
// The session from the first call remains, as the count of 1 shows.
void TestQueueManager::createSessions_secondCallFails()
{
    QueueManager manager;
    QVERIFY(manager.createSessions("http://127.0.0.1:9", 1));
    try {
        manager.createSessions("http://127.0.0.1:9", 1);
        // Reached only if nothing was thrown; QFAIL records the failure and leaves the function.
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString(e.what()), QString("createSessions called with invalid state"));
    }
    QCOMPARE(manager.state(), int(ManagerState::Error));
    QCOMPARE(manager.sessionCount(), 1);
    QVERIFY(!manager.processQueue(false, false));
    // The worker of the first call is still there, so it is stopped before the manager goes out of
    // scope.
    manager.stop();
}

void TestQueueManager::removeAndFind()
{
    QueueManager manager;
    const QString source = touch("in.wav");
    QueuedFile *a = manager.addFileToQueue(source, 10, m_dir->filePath("Out.wav"), "101: Voice", FileOptions());
    QueuedFile *b = manager.addFileToQueue(source, 10, m_dir->filePath("b.wav"), "101: Voice", FileOptions());
    QCOMPARE(manager.findFile(a->fileId), a);
    QueuedFile *found = nullptr;
    QVERIFY(manager.findFile(b->fileId, found));
    QCOMPARE(found, b);
    QCOMPARE(manager.findByDestination(m_dir->filePath("OUT.WAV").toStdString()), a);
    QVERIFY(!manager.findByDestination(m_dir->filePath("c.wav").toStdString()));

    // Ownership passes to the caller, so the record stays valid after it has left the list and a
    // can still be compared with it.
    std::unique_ptr<QueuedFile> removed = manager.removeFile(a->fileId);
    QCOMPARE(removed.get(), a);
    QVERIFY(!manager.findFile(a->fileId));
    QVERIFY(!manager.findFile(a->fileId, found));
    // found pointed to b before the call, so a failed lookup has to reset it and not leave the old
    // pointer standing.
    QVERIFY(!found);
    // Removing an unknown id returns null and leaves the list as it is.
    QVERIFY(!manager.removeFile(a->fileId));
    QCOMPARE(manager.filesSnapshot(), std::vector<QueuedFile *>{b});
}

// takeChangedFiles() returns the ids changed since the previous call and clears the marks, so each
// check starts from an empty set.
void TestQueueManager::changedFiles_eachRealChangeReportedOnceUntilTaken()
{
    QueueManager manager;
    const QString source = touch("in.wav");
    QueuedFile *a = manager.addFileToQueue(source, 10, m_dir->filePath("a.wav"), "101: Voice", FileOptions());
    QueuedFile *b = manager.addFileToQueue(source, 10, m_dir->filePath("b.wav"), "101: Voice", FileOptions());
    QVERIFY(a && b);
    const std::vector<int> both{a->fileId, b->fileId};
    QCOMPARE(manager.takeChangedFiles(), both); // added, in list order
    QVERIFY(manager.takeChangedFiles().empty());

    // The same value again is no change; each shown field is one.
    b->setDetails(std::string());
    b->setState(FileState::Waiting);
    // This does change the value, but the flag is not among the reported fields, so no mark is
    // set.
    a->setResubmittable(true);
    QVERIFY(manager.takeChangedFiles().empty());
    const std::function<void(QueuedFile *)> changes[] = {
        [](QueuedFile *f) { f->setState(FileState::Running); },
        [](QueuedFile *f) { f->setDetails("Uploading 10%"); },
        [](QueuedFile *f) { f->setErrorMessage("500"); },
        [](QueuedFile *f) { f->setSource("/x/in.wav.temp"); },
        [](QueuedFile *f) { f->setDestination("/x/out.tmp"); },
        [](QueuedFile *f) { f->fail("Invalid preset", false); },
    };
    // Taking the marks after each step tests each setter alone. The last step, fail(), changes
    // state and message together and still gives a single id.
    for (const auto &change : changes) {
        change(b);
        QCOMPARE(manager.takeChangedFiles(), std::vector<int>{b->fileId});
    }

    // Marked once however often it changes, in list order whatever the
    // order of the changes; again after the mark was taken.
    b->setDetails("1");
    a->setDetails("1");
    b->setDetails("2");
    // Three changes, two ids: b changed first and twice, but the result follows the list, where a
    // stands before b.
    QCOMPARE(manager.takeChangedFiles(), both);
    b->setDetails("3");
    QCOMPARE(manager.takeChangedFiles(), std::vector<int>{b->fileId});

    // A removed file is reported, and what happens to the record later is not.
    std::unique_ptr<QueuedFile> removed = manager.removeFile(a->fileId);
    QCOMPARE(manager.takeChangedFiles(), std::vector<int>{a->fileId});
    // findFiles() answers position by position, with null for an id that is no longer in the list,
    // so results can be matched to the ids asked for.
    QCOMPARE(manager.findFiles(both), (std::vector<QueuedFile *>{nullptr, b}));
    // The record lives on in removed but no longer reports to the manager.
    removed->setDetails("gone");
    QVERIFY(manager.takeChangedFiles().empty());
}

// Entering a local stage clears the done flag of that stage and leaves the other one alone, so a
// stage that runs again does not look finished from the start.
void TestQueueManager::stateEntryClearsStageFlag()
{
    QueuedFile file("in.wav", "out.wav", "101: Voice", FileOptions(), 10);
    file.preDone = true;
    file.postDone = true;
    file.setState(FileState::Running);
    QVERIFY(file.preDone && file.postDone);
    file.setState(FileState::PreProcessing);
    QVERIFY(!file.preDone && file.postDone);
    file.setState(FileState::PostProcessing);
    QVERIFY(!file.postDone);

    file.setErrorMessage("pre failed");
    // Without a text, fail() keeps the message set before. The form with a text replaces it, and
    // in both the flag decides whether the file may be submitted again.
    file.fail(true);
    QCOMPARE(file.state(), int(FileState::Error));
    QCOMPARE(file.errorMessage(), std::string("pre failed"));
    QVERIFY(file.resubmittable());
    file.fail("Invalid preset", false);
    QCOMPARE(file.errorMessage(), std::string("Invalid preset"));
    QVERIFY(!file.resubmittable());
}

void TestQueueManager::originalSourceOnce()
{
    QueuedFile file("in.wav", "out.wav", "101: Voice", FileOptions(), 10);
    // Constructing the record does not use up the one permitted call. The second call throws and
    // the first value stays.
    file.setOriginalSource("in.wav");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, file.setOriginalSource("other.wav"));
    QCOMPARE(file.originalSource(), std::string("in.wav"));
}

// The states are written as plain numbers, so renumbering an enumeration shows up here. The tables
// include values that belong to no state, such as 0 and 9 on either side of the file states 1 to
// 8, which must give the fallback text.
void TestQueueManager::stateNames()
{
    const std::vector<std::pair<int, const char *>> manager{
        {0, "Initializing"}, {1, "Running"}, {8, "(Unknown state)"}, {16, "Finished"}, {100, "Error"},
        {1027, "Waiting For Login Info"}, {1029, "Getting presets"}, {5, "(Unknown state)"}};
    for (const auto &[state, name] : manager)
        QCOMPARE(QueueManager::managerStateName(state), name);
    const std::vector<std::pair<int, const char *>> file{
        {1, "Waiting"}, {2, "Paused"}, {3, "Pre processing"}, {4, "Running"}, {5, "Post processing"},
        {6, "Done"}, {7, "Error"}, {8, "Canceled"}, {0, "Unknown State"}, {9, "Unknown State"}};
    for (const auto &[state, name] : file)
        QCOMPARE(QueuedFile::stateName(state), name);
}

// The dump shows the last ten characters of each path: /music/long-take.wav becomes g-take.wav,
// while short.wav has nine and stays whole. The state is printed as its number, 4 for Running.
void TestQueueManager::dumpText()
{
    QueuedFile file("/music/long-take.wav", "short.wav", "101: Voice", FileOptions(), 10);
    file.setDetails("Uploading File: 3 KB");
    file.setErrorMessage("none");
    file.sessionId = 1001;
    file.setState(FileState::Running);
    QCOMPARE(file.dumpText(), "File ID: " + std::to_string(file.fileId)
                                  + " Session ID: 1001 details: Uploading File: 3 KB state: 4 srcfile: g-take.wav"
                                    " destfile: short.wav errorMessage: none");
    // Cut by characters, never inside a UTF-8 sequence.
    QueuedFile accented(QString("/x/aaaaaaaaaaé.wav").toStdString(), QString("ééééééééééé").toStdString(), "p",
                        FileOptions(), 10);
    // An é takes two bytes in UTF-8, so ten bytes would hold five of them. Ten are expected in the
    // destination, which shows that characters are counted.
    const std::string text = accented.dumpText();
    QVERIFY(QString::fromStdString(text).contains(QString("srcfile: aaaaaé.wav destfile: éééééééééé errorMessage")));
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestQueueManager)
#include "tst_queue_manager.moc"
