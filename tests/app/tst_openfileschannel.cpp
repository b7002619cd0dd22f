/*
 * Starts an OpenFilesChannel, hands it file lists through a local socket, and checks what its
 * signals report. Good requests go through OpenFilesChannel::sendFiles, while malformed, slow or
 * silent ones are built by hand and written to a raw QLocalSocket. A request is a tag, a payload
 * length and a serialized QStringList, and the receiver answers a complete one with a single byte.
 * Each test listens under the fresh key that init() puts in m_key, and must keep its event loop
 * turning for the receiver to accept, read or drop anything.
 */
#include "app/openfileschannel.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <future>
#include <memory>
#include <vector>

#include <sys/stat.h>

// The hand-over of a later start's files to the running copy, both ends in
// this process: the sender blocks, so it runs on a thread of its own while
// the receiver's event loop turns here.
class TestOpenFilesChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void filesArriveWhole();
    void noRunningCopy_failsWithinTheTimeout();
    void emptyList_onlyAsksToComeForward();
    void manyFiles_goInRequestsWithinTheBound();
    void badRequest_isDroppedAndTheNextOneServed_data();
    void badRequest_isDroppedAndTheNextOneServed();
    void requestInSmallPieces_arrivesWhole();
    void idleConnection_isDropped();
    void connectionsBeyondTheLimit_areRefused();
    void socket_inTheUsersRuntimeFolderOnly();

private:
    // With announced left at -1 the header carries the payload's true size; another value makes a
    // header that lies about what follows.
    static QByteArray request(quint32 magic, const QByteArray &payload, qint64 announced = -1);
    bool sendInThread(const QStringList &files);

    QString m_key;
};

// QDataStream writes both quint32 values big-endian, so the header is 8 bytes. The payload is
// appended raw, since streaming a QByteArray would put a second length in front of it.
QByteArray TestOpenFilesChannel::request(quint32 magic, const QByteArray &payload, qint64 announced)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << magic << quint32(announced < 0 ? payload.size() : announced);
    return bytes + payload;
}

// Runs sendFiles on a second thread and turns this thread's event loop until it returns. Calling
// it directly from a test would leave the channel without a loop, and the sender would wait out
// its 10 seconds. The result is the sender's own verdict; its error text is dropped.
bool TestOpenFilesChannel::sendInThread(const QStringList &files)
{
    auto sent = std::async(std::launch::async, [this, files] {
        QString error;
        return OpenFilesChannel::sendFiles(m_key, files, 10000, error);
    });
    // The receiver's loop turns here while the sender waits for its receipt.
    while (sent.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return sent.get();
}

// Serializes the list in the pinned Qt_6_4 format: a count, then for each string its byte length
// and UTF-16 text. {"/music/take.wav"} has 15 characters and gives 4 + 4 + 30 = 38 bytes.
static QByteArray filesPayload(const QStringList &files)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << files;
    return payload;
}

constexpr quint32 tag = 0x42524f32;


void TestOpenFilesChannel::init()
{
    // A new random key for each test and data row gives each its own socket path, so tests running
    // side by side or after a failure do not meet.
    m_key = QStringLiteral("brivasto-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

void TestOpenFilesChannel::filesArriveWhole()
{
    // A socket left behind by a copy that died does not stop the next one.
    QFile stale(OpenFilesChannel::socketPathFor(m_key));
    // An ordinary empty file is enough to occupy the path; listen() has to clear it away before it
    // can bind there.
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    const QStringList files{"/music/take 1.wav", "/music/Grüße – ä.mp3", "/odd/line\nbreak.wav"};
    // Two rounds on one channel show that it goes on listening after a served request. If a check
    // fails early, the future from std::async still waits for the sender in its destructor, so the
    // thread never outlives the test.
    for (int start = 0; start < 2; ++start) {
        auto sent = std::async(std::launch::async, [this, files] {
            QString error;
            return OpenFilesChannel::sendFiles(m_key, files, 10000, error);
        });
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), start + 1, 10000);
        QTRY_VERIFY(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(sent.get());
        QCOMPARE(received.at(start).at(0).toStringList(), files);
    }
}

void TestOpenFilesChannel::noRunningCopy_failsWithinTheTimeout()
{
    QString error;
    // Nothing listens under this key, so the call has to give up by itself within 300 ms and say
    // why in error.
    QVERIFY(!OpenFilesChannel::sendFiles(m_key, {"/music/take.wav"}, 300, error));
    QVERIFY(!error.isEmpty());
}

void TestOpenFilesChannel::emptyList_onlyAsksToComeForward()
{
    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    QSignalSpy activated(&channel, &OpenFilesChannel::activationRequested);
    QVERIFY(sendInThread({}));
    // Every accepted request asks to come forward, but filesReceived is emitted only when there
    // are files: after both sends the counts are 2 and 1.
    QCOMPARE(activated.count(), 1);
    QCOMPARE(received.count(), 0);
    QVERIFY(sendInThread({"/music/take.wav"}));
    QCOMPARE(activated.count(), 2);
    QCOMPARE(received.count(), 1);
}

void TestOpenFilesChannel::manyFiles_goInRequestsWithinTheBound()
{
    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    QStringList files;
    for (int i = 0; i < 3000; ++i)
        files.append(QStringLiteral("/music/%1/").arg(i) + QString(200, QLatin1Char('x')) + QStringLiteral(".wav"));
    // Guards the test itself: the 3000 names serialize to about 1.3 million bytes, which has to
    // exceed the bound or nothing would be split.
    QVERIFY(filesPayload(files).size() > OpenFilesChannel::maxRequestBytes);
    QVERIFY(sendInThread(files));
    QVERIFY(received.count() > 1);
    QStringList all;
    for (const QList<QVariant> &signal : std::as_const(received))
        all += signal.at(0).toStringList();
    // However the list was divided, the parts joined in signal order must equal the original, with
    // no name lost, repeated or moved.
    QCOMPARE(all, files);
}

void TestOpenFilesChannel::badRequest_isDroppedAndTheNextOneServed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray files = filesPayload({"/music/take.wav"});
    // The header promises 100 MB but only 38 bytes follow, so the receiver has to refuse on the
    // announced length instead of waiting for the rest.
    QTest::newRow("announces 100 MB") << request(tag, files, 100 * 1024 * 1024);
    QTest::newRow("just over 1 MiB") << request(tag, QByteArray(OpenFilesChannel::maxRequestBytes + 1, '\0'));
    QTest::newRow("another tag") << request(0x42524f46, files);
    QTest::newRow("payload not a list") << request(tag, QByteArray(12, '\xff'));
    // The count claims 0x7fffffff strings while the bytes hold one empty one. The explicit length
    // 8 is needed because the literal contains zero bytes.
    QTest::newRow("count beyond its bytes") << request(tag, QByteArray("\x7f\xff\xff\xff\0\0\0\0", 8));
    // The announced length covers the four extra bytes, so only a check that the list ends where
    // the payload ends can catch this row.
    QTest::newRow("list with bytes after it") << request(tag, files + "junk");
}

void TestOpenFilesChannel::badRequest_isDroppedAndTheNextOneServed()
{
    QFETCH(QByteArray, bytes);
    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    QSignalSpy activated(&channel, &OpenFilesChannel::activationRequested);
    QLocalSocket client;
    client.connectToServer(channel.socketPath());
    QVERIFY(client.waitForConnected(5000));
    client.write(bytes);
    // The drop is seen through the client's state; QTRY turns the loop that both ends share.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 5000);
    QCOMPARE(client.readAll(), QByteArray()); // no receipt
    QCOMPARE(received.count(), 0);
    QCOMPARE(activated.count(), 0);
    QVERIFY(sendInThread({"/music/next.wav"}));
    QCOMPARE(received.count(), 1);
}

void TestOpenFilesChannel::requestInSmallPieces_arrivesWhole()
{
    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    // One long name near the bound, sent in 64 KB pieces with pauses: read
    // once it is complete, not parsed again with every piece.
    const QString longName = QStringLiteral("/") + QString(500 * 1024, QLatin1Char('n'));
    const QByteArray bytes = request(tag, filesPayload({longName}));
    QLocalSocket client;
    client.connectToServer(channel.socketPath());
    QVERIFY(client.waitForConnected(5000));
    // About 1 MB in UTF-16 makes 16 pieces. The wait after each lets the receiver wake up with an
    // incomplete request many times.
    for (qsizetype at = 0; at < bytes.size(); at += 64 * 1024) {
        client.write(bytes.mid(at, 64 * 1024));
        client.flush();
        QTest::qWait(5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{longName});
    // The receipt may already sit in the client's buffer, and waitForReadyRead() only reports
    // newly arriving data, so bytesAvailable() is asked first.
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0 || client.waitForReadyRead(10), 5000);
    QCOMPARE(client.read(1), QByteArray("K"));
}

void TestOpenFilesChannel::idleConnection_isDropped()
{
    OpenFilesChannel channel(m_key);
    channel.setIdleTimeout(200);
    QVERIFY(channel.listen());
    QLocalSocket silent, halfway;
    silent.connectToServer(channel.socketPath());
    halfway.connectToServer(channel.socketPath());
    QVERIFY(silent.waitForConnected(5000));
    QVERIFY(halfway.waitForConnected(5000));
    // Ten bytes are the whole 8-byte header and 2 bytes of payload, so this connection stalls in
    // the middle of a request while the other sends nothing at all.
    halfway.write(request(tag, filesPayload({"/music/take.wav"})).left(10));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(halfway.state(), QLocalSocket::UnconnectedState, 10000);
}

void TestOpenFilesChannel::connectionsBeyondTheLimit_areRefused()
{
    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    std::vector<std::unique_ptr<QLocalSocket>> held;
    for (int i = 0; i < OpenFilesChannel::maxConnections; ++i) {
        held.push_back(std::make_unique<QLocalSocket>());
        held.back()->connectToServer(channel.socketPath());
        QVERIFY(held.back()->waitForConnected(5000));
    }
    QLocalSocket extra;
    extra.connectToServer(channel.socketPath());
    QTRY_COMPARE_WITH_TIMEOUT(extra.state(), QLocalSocket::UnconnectedState, 5000);
    // Gives a wrongly dropped connection time to show before the held ones are checked.
    QTest::qWait(50);
    for (const auto &socket : held)
        QCOMPARE(socket->state(), QLocalSocket::ConnectedState);

    // A place that frees up is served again.
    held.front()->disconnectFromServer();
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    // (Refused until the receiver has seen that close.)
    bool sent = false;
    // On a failed send the comma expression waits 20 ms and yields false, which makes up to 100
    // attempts.
    for (int attempt = 0; attempt < 100 && !sent; ++attempt)
        sent = sendInThread({"/music/take.wav"}) || (QTest::qWait(20), false);
    QVERIFY(sent);
    QCOMPARE(received.count(), 1);
}

void TestOpenFilesChannel::socket_inTheUsersRuntimeFolderOnly()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // QVERIFY and QCOMPARE return from the function when they fail, so the variable is put back by
    // a guard and not by a last statement.
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });

    // The user's own folder (0700): the socket goes there, open to its owner only.
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString path = OpenFilesChannel::socketPathFor(m_key);
    QCOMPARE(QFileInfo(path).absolutePath(), runtime.path());
    {
        OpenFilesChannel channel(m_key);
        QVERIFY(channel.listen());
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Masks out everything but the group and other bits, which must all be clear.
        QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), mode_t(0));
    }
    // Another settings folder has a socket of its own.
    QVERIFY(OpenFilesChannel::socketPathFor(m_key, runtime.filePath("other config")) != path);

    // A folder others may enter is not taken.
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    // Mode 0701 differs from the accepted 0700 only in the search bit for others, and that alone
    // moves the socket elsewhere.
    QVERIFY(!OpenFilesChannel::socketPathFor(m_key).startsWith(runtime.path()));
}

QTEST_GUILESS_MAIN(TestOpenFilesChannel)
#include "tst_openfileschannel.moc"
