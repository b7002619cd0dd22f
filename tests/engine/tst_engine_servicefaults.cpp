#include "devservicefixture.h"
#include "testwav.h"

#include "audio/mp3writer.h"
#include "audio/pushstream.h"
#include "queue/queuedfile.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "app/ywutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int longWait = 30000;

// A second of a tone as MP3, made by our own writer.
bool writeMp3(const QString &path)
{
    constexpr int rate = 44100;
    audiolib::PushStream push;
    if (!push.open(rate, 1, audiolib::StreamDecode | audiolib::StreamFloat))
        return false;
    audiolib::Mp3Writer mp3;
    if (!mp3.start(push, "-b128", path.toStdString()))
        return false;
    std::vector<float> samples(rate);
    // A 440 Hz sine with a peak of 0.3, well below full scale; the second holds 440 whole cycles.
    for (int i = 0; i < rate; ++i)
        samples[std::size_t(i)] = float(0.3 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    // 44100 mono floats of 4 bytes, so 176400 bytes go in and the same number must come out. What
    // is read into back is not looked at; a short read counts as failure.
    const auto bytes = std::uint32_t(samples.size() * sizeof(float));
    std::vector<float> back(samples.size());
    if (!push.put(samples.data(), bytes) || push.read(back.data(), bytes) != bytes)
        return false;
    return mp3.stop();
}

// Plants a nine-byte file and, if old is set, moves its modification time two days back; otherwise
// it keeps the present time. False from any step fails the caller, so the sweep is not judged on a
// file with the wrong age.
bool makeOld(const QString &path, bool old = true)
{
    QFile file(path);
    // Flushed first: a later flush would make the file new again.
    if (!file.open(QIODevice::WriteOnly) || file.write("left over") != 9 || !file.flush())
        return false;
    return !old || file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
}

} // namespace

// The engine's part in the service's faults, with a real queue manager,
// session and local stages driven by the queue tick: a result is handed on
// only once our audio layer reads it, and what a crash left beside the
// files goes before the client writes there again.
class TestEngineServiceFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void resultMustBeAudio_data();
    void resultMustBeAudio();
    void leftoversOfACrashAreSwept();

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(m_dir->filePath(name)); }
    // Hidden files are listed because a leftover may start with a dot and would otherwise go
    // unnoticed. The list is sorted by name and leaves out subfolders, so an expected list has to
    // be sorted as well.
    QStringList files() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are destroyed in the reverse of this order: the timer first, the folder and the
    // service after everything that works with them.
    DevServiceFixture m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QueueManager> m_queue;
    std::unique_ptr<QueueScheduler> m_scheduler;
    std::unique_ptr<QTimer> m_tick;
};

void TestEngineServiceFaults::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // No pool thread lives across the service's fork (ThreadSanitizer).
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestEngineServiceFaults::init()
{
    QVERIFY(m_service.reset());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = std::make_unique<QueueManager>();
    m_queue->setCredentials("test@brivasto.test", "secret");
    m_queue->setPollPauses(50, 5000, 500); // the short jobs are fetched when done
    QVERIFY(m_queue->createSessions(m_service.httpUrl().toStdString(), 1));
    // The scheduler hands the queue manager the audio check.
    m_scheduler = std::make_unique<QueueScheduler>(false, ywutil::tempFolder());
    m_scheduler->setQueueManager(m_queue.get());
    m_tick = std::make_unique<QTimer>();
    connect(m_tick.get(), &QTimer::timeout, this, [this] { m_scheduler->queueTick(); });
    m_tick->start(20);
}

// The timer goes first because its handler uses m_scheduler without a check. The queue is stopped
// while the scheduler still exists, and the scheduler goes before the queue manager whose pointer
// it was given. The null check covers an init() that returned before making the queue.
void TestEngineServiceFaults::cleanup()
{
    m_tick.reset();
    if (m_queue)
        m_queue->stop();
    m_scheduler.reset();
    m_queue.reset();
}

void TestEngineServiceFaults::resultMustBeAudio_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<QString>("error"); // empty: Done
    QTemporaryDir scratch;
    const QString header = scratch.filePath("header.wav");
    QFile headerFile(header);
    // Only bytes below 0x80, so that the text of the fault carries them as they are.
    if (!testwav::write(header, 0, 2, 8000) || !headerFile.open(QIODevice::ReadOnly))
        QFAIL("no header");
    const QString emptyWav = QString::fromLatin1(headerFile.readAll());
    const auto body = [](const QString &text, const QString &type) {
        return QJsonObject{{"kind", "body"}, {"endpoint", "result"}, {"body", text}, {"contentType", type}};
    };
    const QString notAudio = "The service returned no audio: ";
    QTest::newRow("a real result") << QJsonObject() << false << QString();
    QTest::newRow("an MP3 result") << QJsonObject() << true << QString();
    // This row and the next differ in content type and still expect the same error, while the WAV
    // without samples shares its type with this one and expects another. The verdict follows the
    // bytes, not the declared type.
    QTest::newRow("JSON sent as audio") << body(R"({"status": 8, "percentComplete": 100})", "audio/wav") << false
                                        << notAudio + "the file is not audio the client can read (error 3)";
    QTest::newRow("text sent as bytes") << body("this is not a sound at all", "application/octet-stream") << false
                                        << notAudio + "the file is not audio the client can read (error 3)";
    QTest::newRow("a WAV without samples") << body(emptyWav, "audio/wav") << false
                                           << notAudio + "the file holds no sound";
}

void TestEngineServiceFaults::resultMustBeAudio()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, mp3);
    QFETCH(QString, error);
    const QString source = path(mp3 ? "take.mp3" : "take.wav");
    QVERIFY(mp3 ? writeMp3(source) : testwav::write(source, 1.0));
    if (!fault.isEmpty())
        QVERIFY(m_service.addFault(fault));
    // Taken before the entry is added, so that the check at the end can count this row's requests
    // alone.
    const int results = m_service.requestCount("result");
    // Unchanged: the result is the upload itself, byte for byte.
    const QString result = path(mp3 ? "take - result.mp3" : "take - result.wav");
    QueuedFile *file = m_queue->addFileToQueue(source, 10, result, "103: Unchanged", FileOptions());
    QVERIFY(file);
    // Both end states stop the wait, so a wrong outcome fails at the comparison below at once and
    // not after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(file->state() == FileState::Done || file->state() == FileState::Error, longWait);

    if (error.isEmpty()) {
        QCOMPARE(file->state(), int(FileState::Done));
        QStringList expected{QFileInfo(source).fileName(), QFileInfo(result).fileName()};
        // Sorted to match files(): "take - result.wav" comes before "take.wav", as a space sorts
        // before a dot.
        expected.sort();
        QCOMPARE(files(), expected);
        QCOMPARE(ywutil::fileHash(result), ywutil::fileHash(source));
        return;
    }
    QCOMPARE(file->state(), int(FileState::Error));
    QCOMPARE(QString::fromStdString(file->errorMessage()), error);
    QVERIFY(file->resubmittable());
    // Nothing beside the source, and the result was asked for once.
    QCOMPARE(files(), QStringList{QFileInfo(source).fileName()});
    QCOMPARE(m_service.requestCount("result"), results + 1);
}

void TestEngineServiceFaults::leftoversOfACrashAreSwept()
{
    // The result goes into a folder of its own, so the sweep has to cover both the source's folder
    // and the result's.
    QVERIFY(QDir(m_dir->path()).mkdir("out"));
    const QString source = path("take.wav");
    QVERIFY(testwav::write(source, 1.0));
    const QString result = path("out/take - result.wav");
    // Ours and old: they go. Ours and recent (a run in progress), or not
    // ours: they stay.
    const QStringList gone{"out/.take - result.wav.brivasto.part", "out/.earlier.wav.0123abcd.part",
                           "take.wav.temp", "take.wav (1).temp0"};
    // The two recent names have the same pattern as names that go, and their age alone keeps them.
    // The other four lack part of a pattern: notes.part has no leading dot, readme.temp no audio
    // extension before .temp.
    const QStringList kept{"out/.recent.wav.brivasto.part", "out/notes.part", "out/.other.part", "recent.wav.temp",
                           "readme.temp", "take.wav.orig"};
    for (const QString &name : gone)
        QVERIFY(makeOld(path(name)));
    // The two names with "recent" keep the present time. The other four are made two days old, so
    // they must survive in spite of their age.
    for (const QString &name : kept)
        QVERIFY(makeOld(path(name), !name.startsWith("recent") && !name.contains(".recent")));

    QueuedFile *file = m_queue->addFileToQueue(source, 10, result, "103: Unchanged", FileOptions());
    QVERIFY(file);
    QTRY_COMPARE_WITH_TIMEOUT(file->state(), int(FileState::Done), longWait);
    // Looked at once, without waiting: the sweep has to be over by the time the entry is Done.
    for (const QString &name : gone)
        QVERIFY2(!QFileInfo::exists(path(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(path(name)), qPrintable(name));
    QVERIFY(QFileInfo::exists(result));
}

QTEST_GUILESS_MAIN(TestEngineServiceFaults)
#include "tst_engine_servicefaults.moc"
