#include "openfileschannel.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <future>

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
    void socket_inTheUsersRuntimeFolderOnly();

private:
    QString m_key;
};

void TestOpenFilesChannel::init()
{
    m_key = QStringLiteral("brivasto-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

void TestOpenFilesChannel::filesArriveWhole()
{
    // A socket left behind by a copy that died does not stop the next one.
    QFile stale(OpenFilesChannel::socketPathFor(m_key));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    OpenFilesChannel channel(m_key);
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &OpenFilesChannel::filesReceived);
    const QStringList files{"/music/take 1.wav", "/music/Grüße – ä.mp3", "/odd/line\nbreak.wav"};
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
    QVERIFY(!OpenFilesChannel::sendFiles(m_key, {"/music/take.wav"}, 300, error));
    QVERIFY(!error.isEmpty());
}

void TestOpenFilesChannel::socket_inTheUsersRuntimeFolderOnly()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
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
        QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), mode_t(0));
    }
    // Another settings folder has a socket of its own.
    QVERIFY(OpenFilesChannel::socketPathFor(m_key, runtime.filePath("other config")) != path);

    // A folder others may enter is not taken.
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    QVERIFY(!OpenFilesChannel::socketPathFor(m_key).startsWith(runtime.path()));
}

QTEST_GUILESS_MAIN(TestOpenFilesChannel)
#include "tst_openfileschannel.moc"
