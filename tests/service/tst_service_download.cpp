/*
 * Runs WebAPI::downloadResult against a CannedServer that answers on /Jobs/7/Result, and judges
 * each download by the path returned, the text in lastError, and the names and bytes left in the
 * folder. Qt Test calls init before every test function and data row, so each starts with an empty
 * folder, a new server and the shared token set. A test sets the canned reply first, then points a
 * WebAPI at the server's base URL and downloads. The last test makes its own server on a second
 * thread instead of using m_server.
 */
#include "cannedserver.h"
#include "manualclock.h"
#include "fulldisk.h"
#include "service/servicestate.h"
#include "service/webapi.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <csignal>
#include <functional>
#include <future>
#include <thread>
#include <sys/resource.h>

// downloadResult writes through a temporary file beside the target: only a
// complete result ever appears under the target's name, existing files are
// kept unless replacing was asked for, and a failed download leaves nothing.
class TestServiceDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writesResultAndSendsToken();
    void compressedBodyIsExpanded();
    void existingTarget_data();
    void existingTarget();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void missingFolderFailsWithoutRequest();
    void silentServerTimesOut();
    void writeFailureLeavesNothing();
    void fullDisk_saysSo();
    void resultNamedAfterItsContent_data();
    void resultNamedAfterItsContent();
    void downloadFromAnotherThread();

private:
    // The low byte of i * 31 repeats every 256 bytes, so the block number is mixed in to make
    // neighbouring blocks differ: byte 0 is 0, byte 256 is 1. Lost or swapped blocks therefore
    // show in a comparison. The whole pattern repeats after 64 KiB.
    static QByteArray payload(int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 31) ^ (i >> 8));
        return data;
    }
    // Creates the file or empties an existing one. A failed QVERIFY leaves only this helper: the
    // test is marked as failed, but its remaining lines still run.
    static void write(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A missing file reads the same as an empty one, so tests that care about the difference check
    // entries() as well.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden files are listed too, so that a leftover temporary file with a leading dot is
    // noticed. The order is by name, and a space sorts before a dot: "out (1).wav" comes before
    // "out.wav".
    QStringList entries() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    void serve(const QByteArray &body)
    {
        CannedServer::Reply reply;
        reply.body = body;
        m_server->setReply("/Jobs/7/Result", reply);
    }
    std::string target(const QString &name = QStringLiteral("out.wav")) const
    {
        return m_dir->filePath(name).toStdString();
    }

    // Replaced by init; destroying the old QTemporaryDir deletes its folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CannedServer> m_server;
};

void TestServiceDownload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<CannedServer>();
    // The WebAPI objects are never handed a token by the tests; they find this shared one, which
    // writesResultAndSendsToken expects back as "Bearer tok-d".
    servicestate::setSharedToken("tok-d");
}

void TestServiceDownload::writesResultAndSendsToken()
{
    // 3 MiB and 17 bytes, so that a tail lost after the last full block would show.
    const QByteArray body = payload(3 * 1024 * 1024 + 17);
    serve(body);
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    QCOMPARE(api.downloadResult(7, target()), target());
    QVERIFY(read(m_dir->filePath("out.wav")) == body);
    QCOMPARE(api.downloadedBytes.load(), body.size());
    QCOMPARE(entries(), QStringList{"out.wav"});
    const CannedServer::Request &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/Jobs/7/Result"));
    // The server's header names are looked up in lower case.
    QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok-d"));
    QVERIFY(!request.headers.contains("content-type"));
}

void TestServiceDownload::compressedBodyIsExpanded()
{
    // The announced length is the compressed one; the file gets every
    // expanded byte and is not mistaken for a short download.
    const QByteArray body = payload(512 * 1024);
    CannedServer::Reply reply;
    // qCompress puts a four-byte length before the zlib stream. Left in, those bytes would make
    // the body invalid as "deflate".
    reply.body = qCompress(body).mid(4); // zlib stream, as "deflate" carries it
    reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    m_server->setReply("/Jobs/7/Result", reply);
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    QCOMPARE(api.downloadResult(7, target()), target());
    QVERIFY(read(m_dir->filePath("out.wav")) == body);
}

void TestServiceDownload::existingTarget_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("written"); // empty: refused
    QTest::addColumn<QStringList>("after");
    // Both "out.wav" and "out (1).wav" exist before each row runs, so the first free number is 2.
    QTest::newRow("next free name") << false << true << "out (2).wav"
                                    << QStringList{"out (1).wav", "out (2).wav", "out.wav"};
    QTest::newRow("refused") << false << false << "" << QStringList{"out (1).wav", "out.wav"};
    QTest::newRow("replaced") << true << false << "out.wav" << QStringList{"out (1).wav", "out.wav"};
}

void TestServiceDownload::existingTarget()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, rename);
    QFETCH(QString, written);
    QFETCH(QStringList, after);
    write(m_dir->filePath("out.wav"), "user file");
    write(m_dir->filePath("out (1).wav"), "another user file");
    serve("result");
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    api.overwriteExisting = overwrite;
    api.renameIfExists = rename;
    const std::string path = api.downloadResult(7, target());
    // An empty path is how downloadResult reports failure; the reason is then in lastError.
    if (written.isEmpty()) {
        QVERIFY(path.empty());
        QCOMPARE(api.lastError, QString("File already exists"));
    } else {
        QCOMPARE(QString::fromStdString(path), QDir::toNativeSeparators(m_dir->filePath(written)));
        QCOMPARE(read(m_dir->filePath(written)), QByteArray("result"));
    }
    // The full listing also proves that a refused or renamed download left no extra file behind.
    QCOMPARE(entries(), after);
    QCOMPARE(read(m_dir->filePath("out (1).wav")), QByteArray("another user file"));
    if (!overwrite)
        QCOMPARE(read(m_dir->filePath("out.wav")), QByteArray("user file"));
}

void TestServiceDownload::failureLeavesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("error");
    QTest::newRow("not found") << 404 << qint64(-1) << "404 - ";
    QTest::newRow("server error") << 500 << qint64(-1) << "500 - ";
    // The server announces 5 MiB but has only 1 MiB to send. The status is still 200, so the error
    // text starts with "200 - " although the download failed.
    QTest::newRow("connection closed early") << 200 << qint64(5 * 1024 * 1024) << "200 - ";
}

void TestServiceDownload::failureLeavesNothing()
{
    QFETCH(int, status);
    QFETCH(qint64, announced);
    QFETCH(QString, error);
    CannedServer::Reply reply;
    reply.status = status;
    // The error replies carry a body of 1 MiB as well, which must not end up in a file.
    reply.body = payload(1024 * 1024);
    reply.announcedLength = announced;
    m_server->setReply("/Jobs/7/Result", reply);
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    QVERIFY(api.downloadResult(7, target()).empty());
    // Only the status prefix is compared; the wording after it is left open.
    QVERIFY2(api.lastError.startsWith(error), qPrintable(api.lastError));
    QVERIFY(entries().isEmpty());
}

void TestServiceDownload::missingFolderFailsWithoutRequest()
{
    serve("result");
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    QVERIFY(api.downloadResult(7, m_dir->filePath("gone/out.wav").toStdString()).empty());
    QCOMPARE(api.lastError, QString("Cannot open file for writing"));
    QVERIFY(api.downloadResult(7, std::string()).empty());
    QCOMPARE(api.lastError, QString("Cannot open file for writing"));
    // No connection at all: both bad targets, a folder that does not exist and an empty name, are
    // turned down before the network is used.
    QCOMPARE(m_server->connections(), 0);
}

void TestServiceDownload::silentServerTimesOut()
{
    CannedServer::Reply hang;
    hang.hang = true;
    m_server->setReply("/Jobs/7/Result", hang);
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    // The limit is on the request's clock, which runs ten times as fast.
    const auto clock = ManualClock::make();
    api.setClock(clock);
    api.setTransferTimeout(800);
    // The manual clock need not start at zero, so the elapsed time is measured from here.
    const qint64 start = clock->nowMs();
    {
        // Moves the clock only while it is in scope, that is, during the download. At ten times
        // real speed the limit of 800 ms passes in about 80 ms.
        const ClockMover mover(clock, 50);
        QVERIFY(api.downloadResult(7, target()).empty());
    }
    QVERIFY2(api.lastError.contains("timed out"), qPrintable(api.lastError));
    QVERIFY(clock->nowMs() - start >= 800); // not before the limit
    QVERIFY(entries().isEmpty());
}

void TestServiceDownload::writeFailureLeavesNothing()
{
    // A file size limit makes the disk look full after 256 KiB; the signal
    // would otherwise end the test process instead of failing the write.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 256 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    serve(payload(2 * 1024 * 1024));
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    const std::string path = api.downloadResult(7, target());
    // Restored before the first check, because a failing QVERIFY returns at once and would leave
    // the limit on for every later test in this process.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(path.empty());
    QVERIFY2(api.lastError.startsWith("Cannot write file"), qPrintable(api.lastError));
    QVERIFY(entries().isEmpty());
}

void TestServiceDownload::fullDisk_saysSo()
{
    if (!FullDisk::available())
        QSKIP("needs the full-disk shim (not in sanitizer builds)");
    serve(payload(2 * 1024 * 1024));
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    std::string path;
    {
        // Not a whole number of writes: the one that fills the disk is cut
        // short before the next one fails.
        const FullDisk full(m_dir->path(), 300 * 1000 + 7);
        // The path is kept outside the block so that the checks run after the full-disk condition
        // has ended.
        path = api.downloadResult(7, target());
    }
    QVERIFY(path.empty());
    QCOMPARE(api.lastError, QStringLiteral("Cannot write file: No space left on device"));
    QVERIFY(entries().isEmpty());
}

void TestServiceDownload::resultNamedAfterItsContent_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("written");
    // The lengths are given explicitly because the headers contain zero bytes, at which a plain
    // string constructor would stop.
    const QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(40, '\0');
    const QByteArray mp3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(40, '\0');
    const QByteArray frames = QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(40, '\0');
    QTest::newRow("WAV under .mp3") << "take.mp3" << wav << QByteArray("audio/wav") << "take.wav";
    QTest::newRow("WAV under .MP3, no type") << "take.MP3" << wav << QByteArray() << "take.wav";
    QTest::newRow("MP3 under .wav") << "take.wav" << mp3 << QByteArray("audio/mpeg") << "take.mp3";
    QTest::newRow("MP3 frames under .mp3") << "take.mp3" << frames << QByteArray("audio/mpeg") << "take.mp3";
    // The content type decides only when the bytes are not recognised, and its parameter after the
    // semicolon must not get in the way.
    QTest::newRow("bytes unknown: the type says") << "take.mp3" << QByteArray(50, 'x') << QByteArray("audio/wav; x=1")
                                                  << "take.wav";
    QTest::newRow("unknown: as named") << "take.mp3" << QByteArray(50, 'x') << QByteArray("application/octet-stream")
                                       << "take.mp3";
    // The bytes and the type both say WAV, yet an extension that is not an audio one is left
    // alone.
    QTest::newRow("work file keeps its name") << "take.tmp" << wav << QByteArray("audio/wav") << "take.tmp";
}

void TestServiceDownload::resultNamedAfterItsContent()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, written);
    CannedServer::Reply reply;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    m_server->setReply("/Jobs/7/Result", reply);
    WebAPI api;
    api.setBaseUrl(m_server->baseUrl());
    // The fetched column named target hides the member function, hence this->target.
    QCOMPARE(QString::fromStdString(api.downloadResult(7, this->target(target))),
             QDir::toNativeSeparators(m_dir->filePath(written)));
    QCOMPARE(read(m_dir->filePath(written)), body);
    QCOMPARE(entries(), QStringList{written});

    // A name the client chose for the content never replaces a file there,
    // even where the result's own name may be replaced.
    if (written == QFileInfo(target).fileName())
        return;
    // Reached only by rows whose extension was changed. For "take.mp3" holding WAV data,
    // "take.wav" now becomes a user's file, and the second download has to go to "take (1).wav"
    // despite overwriteExisting.
    QFile::remove(m_dir->filePath(written));
    write(m_dir->filePath(written), "user file");
    api.overwriteExisting = true;
    const QString again = QString::fromStdString(api.downloadResult(7, this->target(target)));
    QCOMPARE(read(m_dir->filePath(written)), QByteArray("user file"));
    QCOMPARE(read(again), body);
    QVERIFY2(again.endsWith(QStringLiteral(" (1).") + QFileInfo(written).suffix()), qPrintable(again));
}

void TestServiceDownload::downloadFromAnotherThread()
{
    // An instance made on this thread and used from another: the reply's
    // handlers must run on the requesting thread, or nothing drains the
    // reply while this thread is busy and a large result stalls.
    QThread serverThread;
    serverThread.start();
    // Has no parent, as moveToThread requires. It exists only to direct work to the server
    // thread's event loop.
    QObject anchor;
    anchor.moveToThread(&serverThread);
    // The server is made, asked and destroyed on its own thread only. The
    // hand-over waits on a std::promise, a synchronisation the thread
    // sanitizer sees (Qt's blocking queued call waits inside Qt, which it
    // does not).
    const auto onServerThread = [&anchor](const std::function<void()> &work) {
        // Capturing by reference is sound here because the caller does not leave this scope until
        // the work is done.
        std::promise<void> done;
        QMetaObject::invokeMethod(&anchor, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    const QByteArray body = payload(4 * 1024 * 1024 + 5);
    std::unique_ptr<CannedServer> server;
    std::string baseUrl;
    onServerThread([&] {
        server = std::make_unique<CannedServer>();
        CannedServer::Reply reply;
        reply.body = body;
        server->setReply("/Jobs/7/Result", reply);
        baseUrl = server->baseUrl();
    });

    WebAPI api;
    api.setBaseUrl(baseUrl);
    // Turns a stalled reply into a failed download; otherwise the join below could block for ever.
    api.setTransferTimeout(3000);
    std::string written;
    std::thread worker([&] { written = api.downloadResult(7, target()); });
    // After the join, written and api.lastError can be read here without a lock.
    worker.join(); // this thread runs no events meanwhile
    // Must come before quit: once the event loop has ended, the queued work would not run and the
    // wait in onServerThread would never return.
    onServerThread([&] { server.reset(); });
    serverThread.quit();
    // A QThread must have finished before it is destroyed at the end of this function.
    serverThread.wait();

    QVERIFY2(written == target(), qPrintable(api.lastError));
    QVERIFY(read(m_dir->filePath("out.wav")) == body);
    QCOMPARE(entries(), QStringList{"out.wav"});
}

// Supplies a main with a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(TestServiceDownload)
#include "tst_service_download.moc"
