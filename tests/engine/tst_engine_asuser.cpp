#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The watched-folder intake and the single-instance lock as an ordinary
// user sees them. The suite runs as root, who may read and lease any file;
// these cases run the scanner in a program of its own (scanasuser) under
// the user "nobody" through setpriv, on files owned by that user or by
// root. Without root they are skipped.
class TestEngineAsUser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void intake_data();
    void intake();
    void changedFile_toldOnceAndSubmittedAgainOnce();
    void twoCopiesWithDifferentTmpdir_oneRuns();

private:
    struct Rig
    {
        QTemporaryDir dir;
        QString watched;
        QString home;
        QString helper;
        QProcess process;
        QStringList lines; // everything the helper said
        ~Rig()
        {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    };
    bool makeRig(Rig &rig);
    bool startAsUser(Rig &rig, QProcess &process, const QStringList &arguments, const QString &tmpdir);
    bool startScan(Rig &rig, qint64 quietMs);
    // Reads the helper's lines until one satisfies the test (or 15 s passed).
    bool waitForLine(Rig &rig, const std::function<bool(const QString &)> &wanted);
    // The helper has scanned at least twice since this call.
    bool settle(Rig &rig);
    // The last line told about each file name: "state<TAB>size<TAB>message".
    static QMap<QString, QStringList> filesTold(const Rig &rig);
    bool write(const QString &path, const QByteArray &content, bool ownedByUser, int mode = 0644);
    bool ownedByUser(const QString &path);

    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

void TestEngineAsUser::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root: these cases drop to the user nobody with setpriv");
    const passwd *user = ::getpwnam("nobody");
    if (!user)
        QSKIP("no user nobody to run the cases as");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("no setpriv (util-linux)");
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;
    // The cases live in the temporary folder, which the user must reach.
    QTemporaryDir probe;
    QVERIFY(probe.isValid());
    QVERIFY(::chmod(QFile::encodeName(probe.path()).constData(), 0755) == 0);
    const int reached = QProcess::execute(QStringLiteral("setpriv"),
                                          {QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                                           QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("test"),
                                           QStringLiteral("-x"), probe.path()});
    if (reached != 0)
        QSKIP("the temporary folder is out of the user nobody's reach (set TMPDIR to a folder others may enter)");
}

bool TestEngineAsUser::ownedByUser(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

bool TestEngineAsUser::write(const QString &path, const QByteArray &content, bool userOwns, int mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    if (userOwns && !ownedByUser(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool TestEngineAsUser::makeRig(Rig &rig)
{
    if (!rig.dir.isValid() || ::chmod(QFile::encodeName(rig.dir.path()).constData(), 0755) != 0)
        return false;
    rig.watched = rig.dir.filePath(QStringLiteral("watched"));
    rig.home = rig.dir.filePath(QStringLiteral("home"));
    // The build folder may be out of the user's reach (a clone under
    // /root): the helper runs from a copy.
    rig.helper = rig.dir.filePath(QStringLiteral("scanasuser"));
    return QDir().mkpath(rig.watched) && QDir().mkpath(rig.home) && ownedByUser(rig.watched)
           && ownedByUser(rig.home) && QFile::copy(QStringLiteral(SCANASUSER_PATH), rig.helper)
           && ::chmod(QFile::encodeName(rig.helper).constData(), 0755) == 0;
}

bool TestEngineAsUser::startAsUser(Rig &rig, QProcess &process, const QStringList &arguments, const QString &tmpdir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), rig.home);
    environment.insert(QStringLiteral("TMPDIR"), tmpdir);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(rig.home);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(m_uid),
                                                         QStringLiteral("--regid=%1").arg(m_gid),
                                                         QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                         rig.helper}
                                                 + arguments);
    return process.waitForStarted(5000);
}

bool TestEngineAsUser::startScan(Rig &rig, qint64 quietMs)
{
    return startAsUser(rig, rig.process, {QStringLiteral("scan"), rig.watched, QString::number(quietMs)},
                       rig.dir.path());
}

bool TestEngineAsUser::waitForLine(Rig &rig, const std::function<bool(const QString &)> &wanted)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype looked = 0;
    while (clock.elapsed() < 15000) {
        while (rig.process.canReadLine())
            rig.lines << QString::fromUtf8(rig.process.readLine()).chopped(1);
        for (; looked < rig.lines.size(); ++looked) {
            if (wanted(rig.lines[looked]))
                return true;
        }
        if (rig.process.state() != QProcess::Running)
            return false;
        rig.process.waitForReadyRead(100);
    }
    return false;
}

bool TestEngineAsUser::settle(Rig &rig)
{
    for (int i = 0; i < 2; ++i) {
        rig.process.write("sync\n");
        if (!waitForLine(rig, [](const QString &line) { return line == QStringLiteral("sync"); }))
            return false;
    }
    return true;
}

QMap<QString, QStringList> TestEngineAsUser::filesTold(const Rig &rig)
{
    // Several queue entries of one name are told apart by an index.
    QMap<QString, QStringList> told;
    for (const QString &line : rig.lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 5 && fields[0] == QStringLiteral("file"))
            told[fields[1]] = fields.mid(2);
    }
    return told;
}

void TestEngineAsUser::intake_data()
{
    // name: mode, owner (user or root), what follows; expected: the queue
    // afterwards, "name=state" per entry (1 Waiting, 7 Error), sorted.
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("read-only file of the user") << "take.wav:0444:user" << "" << QStringList{"take.wav=1"};
    QTest::newRow("another user's file") << "take.wav:0644:root" << "" << QStringList{"take.wav=1"};
    QTest::newRow("unreadable file: one Error card")
        << "secret.wav:0000:root,take.wav:0644:user" << "" << QStringList{"secret.wav=7", "take.wav=1"};
    QTest::newRow("names differing in case") << "case.wav:0644:user,CASE.wav:0644:user" << ""
                                             << QStringList{"CASE.wav=1", "case.wav=1"};
    QTest::newRow("tool output registered first") << "take.wav:0644:user" << "tool output"
                                                  << QStringList{"take.wav=1"};
    QTest::newRow("open-append-close writer") << "" << "append writer" << QStringList{"recording.wav=1"};
}

void TestEngineAsUser::intake()
{
    QFETCH(QString, files);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    Rig rig;
    QVERIFY(makeRig(rig));
    for (const QString &file : files.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = file.split(QLatin1Char(':'));
        const QString path = rig.watched + QLatin1Char('/') + parts[0];
        QVERIFY(write(path, "RIFF " + parts[0].toUtf8(), parts[2] == QStringLiteral("user"), parts[1].toInt(nullptr, 8)));
        // There since a minute before the scan starts: quiet at its first look.
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // Long enough for the recorder's pieces to come well within it; the
    // files written whole need only a short one.
    const qint64 quietMs = action == QStringLiteral("append writer") ? 600 : 300;
    QVERIFY(startScan(rig, quietMs));
    QVERIFY(settle(rig));

    qint64 appendedSize = 0;
    if (action == QStringLiteral("tool output")) {
        // As the loudness tool does: registered, then written.
        const QString output = rig.watched + QStringLiteral("/take -16 LUFS.wav");
        rig.process.write("own " + QFile::encodeName(output) + '\n');
        QVERIFY(settle(rig));
        QVERIFY(write(output, "RIFF normalized", true));
    } else if (action == QStringLiteral("append writer")) {
        // A recorder that opens, appends a piece and closes again, faster
        // than the quiet period: no writer holds the file between pieces.
        const QString path = rig.watched + QStringLiteral("/recording.wav");
        for (int piece = 0; piece < 6; ++piece) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write(QByteArray(4000, char('a' + piece))) == 4000);
            file.close();
            if (piece == 0)
                QVERIFY(ownedByUser(path));
            appendedSize += 4000;
            QTest::qWait(int(quietMs / 3));
        }
    }

    const auto all = [&] { return filesTold(rig).size() >= expected.size(); };
    QVERIFY(waitForLine(rig, [&](const QString &) { return all(); }) || all());
    // Nothing more comes: each file once, the unreadable one not again.
    QTest::qWait(int(quietMs) + 300);
    QVERIFY(settle(rig));
    const QMap<QString, QStringList> told = filesTold(rig);
    QStringList queued;
    for (auto it = told.cbegin(); it != told.cend(); ++it)
        queued << it.key() + QLatin1Char('=') + it.value()[0];
    queued.sort();
    QCOMPARE(queued, expected);
    int entries = 0;
    for (const QString &line : rig.lines)
        entries += line.startsWith(QStringLiteral("file\t")) && line.split(QLatin1Char('\t'))[2] != QStringLiteral("7") ? 1 : 0;
    QCOMPARE(entries, int(std::count_if(expected.cbegin(), expected.cend(),
                                        [](const QString &e) { return e.endsWith(QStringLiteral("=1")); })));
    if (told.contains(QStringLiteral("secret.wav")))
        QCOMPARE(told[QStringLiteral("secret.wav")][2], QStringLiteral("Permission denied"));
    if (appendedSize > 0)
        QCOMPARE(told[QStringLiteral("recording.wav")][1].toLongLong(), appendedSize); // the whole file
}

void TestEngineAsUser::changedFile_toldOnceAndSubmittedAgainOnce()
{
    Rig rig;
    QVERIFY(makeRig(rig));
    const QString take = rig.watched + QStringLiteral("/take.wav");
    QVERIFY(write(take, "RIFF first take", true));
    QVERIFY(startScan(rig, 300));
    QVERIFY(waitForLine(rig, [](const QString &line) { return line.startsWith(QStringLiteral("file\ttake.wav\t1")); }));

    // Written over in place with the same size (an edit, a re-export):
    // the listing stays as it was.
    QVERIFY(write(take, "RIFF other take", true));
    const QString message =
        QStringLiteral("take.wav changed after it was processed. Use Submit again to process the new version.");
    QVERIFY(waitForLine(rig, [&](const QString &line) { return line.endsWith(QStringLiteral("\t7\t15\t") + message); }));
    QTest::qWait(600);
    QVERIFY(settle(rig));
    const auto cards = [&] {
        int count = 0;
        for (const QString &line : rig.lines)
            count += line.startsWith(QStringLiteral("file\ttake.wav\t7")) ? 1 : 0;
        return count;
    };
    QCOMPARE(cards(), 1);

    rig.process.write("resubmit take.wav\n");
    QVERIFY(waitForLine(rig, [](const QString &line) { return line == QStringLiteral("file\ttake.wav\t1\t15\t"); }));
    QTest::qWait(600);
    QVERIFY(settle(rig));
    // The first entry and the card, now waiting: nothing else.
    int waiting = 0;
    for (const QString &line : rig.lines)
        waiting += line.startsWith(QStringLiteral("file\ttake.wav\t1")) ? 1 : 0;
    QCOMPARE(waiting, 2);
    QCOMPARE(cards(), 1);
}

void TestEngineAsUser::twoCopiesWithDifferentTmpdir_oneRuns()
{
    Rig rig;
    QVERIFY(makeRig(rig));
    QStringList tmpdirs;
    for (const QString &name : {QStringLiteral("tmp-a"), QStringLiteral("tmp-b"), QStringLiteral("tmp-c")}) {
        tmpdirs << rig.dir.filePath(name);
        QVERIFY(QDir().mkpath(tmpdirs.back()) && ownedByUser(tmpdirs.back()));
    }
    const auto start = [&](QProcess &copy, const QString &tmpdir) {
        if (!startAsUser(rig, copy, {QStringLiteral("lock")}, tmpdir))
            return QString();
        copy.waitForReadyRead(10000);
        return QString::fromUtf8(copy.readLine()).trimmed();
    };
    QProcess first;
    QCOMPARE(start(first, tmpdirs[0]), QStringLiteral("taken"));
    QProcess second;
    QCOMPARE(start(second, tmpdirs[1]), QStringLiteral("refused"));
    QVERIFY(second.waitForFinished(5000));

    // A copy that died leaves its lock behind: the next start takes it over.
    first.kill();
    QVERIFY(first.waitForFinished(5000));
    QProcess third;
    QCOMPARE(start(third, tmpdirs[2]), QStringLiteral("taken"));
    third.closeWriteChannel();
    QVERIFY(third.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestEngineAsUser)
#include "tst_engine_asuser.moc"
