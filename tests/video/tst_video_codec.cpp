/*
 * Runs the ffmpeg probe and single extraction or mux runs against the installed ffmpeg and against
 * shell scripts written below one temporary folder. A test usually picks a program with
 * setCodecFolder(), starts a videoCodec_Process, lets the event loop turn until finished() holds,
 * and then reads the exit code, the status or the arguments the script wrote down. The chosen
 * folder is shared by the whole process, so cleanup() resets it between tests. The script folders
 * stay until the test object goes, so tests asking for the same exit code share one folder and its
 * args.txt.
 */
#include "video/codecprobe.h"
#include "video/videocodec.h"
#include "video/videocodec_process.h"

#include "mediatools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The ffmpeg probe and single runs. Most runs use a stand-in "ffmpeg" script
// that records its arguments and ends with a chosen exit code, so the exit
// rule and the command lines are checked exactly.
class TestVideoCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void checkCodec_data();
    void checkCodec();
    void setCodecFolder_remembersFolderAndProbe();
    void probe_reportsTheLatestFolderAndEndsTheOneItReplaced();
    void runStatus_followsExitCodeOnly_data();
    void runStatus_followsExitCodeOnly();
    void commandLines_areExactArgumentLists();
    void secondRunOnOneObject_isRefused();
    void runThatCannotStart_isAnError();
    void muxOverAnInput_isRefused();
    void realExtraction_endsReady();

private:
    // A folder holding an executable "ffmpeg" shell script.
    QString makeFakeFfmpeg(const QString &name, const QString &body);
    QString fakeWithExitCode(int code);

    QTemporaryDir m_dir;
    QString m_realFolder;
};

// A skip or failure here keeps the test functions from running, so they can rely on m_dir and
// m_realFolder.
void TestVideoCodec::initTestCase()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in ffmpeg is a shell script");
#endif
    QVERIFY(m_dir.isValid());
    const QString real = QStandardPaths::findExecutable("ffmpeg");
    QVERIFY2(!real.isEmpty(), "ffmpeg must be installed for the video tests");
    m_realFolder = QFileInfo(real).absolutePath();
}

void TestVideoCodec::cleanup()
{
    setCodecFolder(QString());
}

// Returns the folder, not the script, because that is what setCodecFolder() and checkCodec() take;
// an empty string means the script could not be written. A second call with the same name replaces
// the script, as WriteOnly truncates.
QString TestVideoCodec::makeFakeFfmpeg(const QString &name, const QString &body)
{
    const QString folder = m_dir.filePath(name);
    if (!QDir().mkpath(folder))
        return QString();
    QFile script(folder + "/ffmpeg");
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("#!/bin/sh\n" + body.toUtf8());
    // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a file
    // still open for writing.
    script.close();
    // A newly created file has no execute permission, and without it the script could not be
    // started as a program.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return folder;
}

QString TestVideoCodec::fakeWithExitCode(int code)
{
    // The -version branch satisfies the probe and leaves args.txt alone, so that file holds real
    // runs only. Arguments go one to a line, which keeps blanks inside a name visible. The sleep
    // keeps the run going while a test checks the working state or tries a second start. arg()
    // replaces only %1; %s is not a marker for it.
    return makeFakeFfmpeg(QStringLiteral("fake-exit-%1").arg(code),
                          QStringLiteral("if [ \"$1\" = \"-version\" ]; then echo 'ffmpeg version 0.0-fake'; exit 0; fi\n"
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                                         "sleep 0.3\n"
                                         "exit %1\n")
                              .arg(code));
}

void TestVideoCodec::checkCodec_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("valid");
    QTest::newRow("installed ffmpeg") << "real" << true;
    QTest::newRow("empty folder finds ffmpeg on PATH") << "path" << true;
    QTest::newRow("folder without ffmpeg") << "missing" << false;
    QTest::newRow("another program named ffmpeg") << "other" << false;
}

void TestVideoCodec::checkCodec()
{
    QFETCH(QString, kind);
    QFETCH(bool, valid);
    QString folder;
    // The kind "path" matches no branch and leaves folder empty, which is the PATH lookup that row
    // is about.
    if (kind == "real")
        folder = m_realFolder;
    else if (kind == "missing")
        folder = m_dir.filePath("no-such-folder");
    else if (kind == "other")
        folder = makeFakeFfmpeg("other", "echo 'usage: some other tool'\n");

    // The old text must be overwritten even on failure: a missing program leaves it empty, a wrong
    // one leaves what it printed.
    QString versionText = "stale";
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::checkCodec(folder, versionText), valid);
    if (valid)
        QVERIFY(versionText.contains("ffmpeg version"));
    else if (kind == "missing")
        QVERIFY(versionText.isEmpty());
    else
        QCOMPARE(versionText, QStringLiteral("usage: some other tool\n"));
}

void TestVideoCodec::setCodecFolder_remembersFolderAndProbe()
{
    const QString other = makeFakeFfmpeg("other", "echo 'usage: some other tool'\n");
    setCodecFolder(other);
    QCOMPARE(codecFolder(), other);
    QVERIFY(!codecIsValid());
    QCOMPARE(codecVersionText(), QStringLiteral("usage: some other tool\n"));

    // A valid folder after a bad one shows that the probe's result is renewed with each change of
    // folder.
    setCodecFolder(m_realFolder);
    QVERIFY(codecIsValid());
    QCOMPARE(codecFolder(), m_realFolder);
}

void TestVideoCodec::probe_reportsTheLatestFolderAndEndsTheOneItReplaced()
{
    // An "ffmpeg" that never answers: only the cancel of the probe ends it.
    const QString hanging = makeFakeFfmpeg("hanging", "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600\n");
    const QString pidFile = hanging + "/pid";
    CodecProbe probe;
    QSignalSpy finished(&probe, &CodecProbe::finished);
    probe.start(hanging);
    // The shell creates the pid file before echo fills it, so existence alone is not enough.
    // Because of exec, sleep takes over the shell's process id, and the number read below names
    // the program that hangs.
    QTRY_VERIFY(QFile::exists(pidFile) && QFileInfo(pidFile).size() > 0);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString procEntry = "/proc/" + QString::fromLatin1(file.readAll().trimmed());
    QVERIFY(QFileInfo::exists(procEntry));
    QVERIFY(probe.isRunning());

    // Started while the first probe still runs; only this folder may be reported, with folder,
    // validity and version text as the signal's arguments.
    probe.start(m_realFolder);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), m_realFolder);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QVERIFY(finished.at(0).at(2).toString().contains("ffmpeg version"));
    QVERIFY(!probe.isRunning());
    // The replaced probe's program was ended, not left hanging.
    QTRY_VERIFY(!QFileInfo::exists(procEntry));
    // QTRY_COMPARE stops at the first match, so this pause gives a late signal from the replaced
    // probe time to show up in the count.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);

    probe.start(m_dir.filePath("no-such-folder"));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(1).toBool(), false);
}

void TestVideoCodec::runStatus_followsExitCodeOnly_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::newRow("exit 0 is ready") << 0 << int(videoCodec_Process::StatusReady);
    QTest::newRow("exit 1 is an error") << 1 << int(videoCodec_Process::StatusError);
    // A second non-zero code shows that the error status is not tied to exit code 1.
    QTest::newRow("exit 69 is an error") << 69 << int(videoCodec_Process::StatusError);
}

void TestVideoCodec::runStatus_followsExitCodeOnly()
{
    QFETCH(int, code);
    QFETCH(int, status);
    setCodecFolder(fakeWithExitCode(code));
    QVERIFY(codecIsValid());

    videoCodec_Process run;
    QCOMPARE(run.getJobStatus(), int(videoCodec_Process::StatusNone));
    // Neither in.mp4 nor out.wav ever exists, yet exit code 0 gives StatusReady: the files play no
    // part in the status.
    QVERIFY(run.init_Decoder(7, m_dir.filePath("in.mp4"), m_dir.filePath("out.wav")));
    QCOMPARE(run.id(), 7);
    QCOMPARE(run.mode(), int(videoCodec_Process::Extraction));
    QCOMPARE(run.getJobStatus(), int(videoCodec_Process::StatusWorking));
    // While the program runs there is no exit code yet, and -1 stands for that.
    QCOMPARE(run.exitCode(), -1);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.exitCode(), code);
    QCOMPARE(run.getJobStatus(), status);
}

void TestVideoCodec::commandLines_areExactArgumentLists()
{
    // Blanks and quotes in names must reach ffmpeg untouched: no shell.
    const QString folder = fakeWithExitCode(0);
    setCodecFolder(folder);
    // A shell would expand $HOME and split or unquote this name, so any detour through one would
    // change the recorded arguments.
    const QString odd = m_dir.filePath("my 'odd' \"clip\" $HOME");
    QVERIFY(QDir().mkpath(odd));
    const QString video = QDir::toNativeSeparators(odd + "/a b.mp4");
    const QString wav = QDir::toNativeSeparators(odd + "/a b.wav");
    const QString audio = QDir::toNativeSeparators(odd + "/processed; rm -rf x.wav");
    const QString target = QDir::toNativeSeparators(odd + "/out put.mp4");

    // Each run overwrites args.txt, so call this after a run has finished and before the next one
    // starts. The marker text makes a comparison fail readably when nothing was recorded.
    auto recordedArguments = [&folder]() {
        QFile file(folder + "/args.txt");
        if (!file.open(QIODevice::ReadOnly))
            return QStringList{"<no args.txt>"};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // The file ends with a newline, so "a\nb\n" splits into "a", "b" and an empty string,
        // which is dropped here.
        lines.removeLast();
        return lines;
    };

    videoCodec_Process extraction;
    QVERIFY(extraction.init_Decoder(1, video, wav));
    QTRY_VERIFY_WITH_TIMEOUT(extraction.finished(), 10000);
    // There is no -y here, unlike in the mux below. Together with -nostdin this makes ffmpeg fail
    // on an existing output file instead of asking.
    QCOMPARE(recordedArguments(),
             (QStringList{"-i", video, "-nostdin", "-vn", "-c:a", "pcm_s16le", wav}));

    videoCodec_Process mux;
    QVERIFY(mux.init_Encoder(2, video, audio, target));
    QCOMPARE(mux.mode(), int(videoCodec_Process::Muxing));
    QTRY_VERIFY_WITH_TIMEOUT(mux.finished(), 10000);
    // Picture comes from the first input and sound from the second; the video stream is copied,
    // not encoded again.
    QCOMPARE(recordedArguments(), (QStringList{"-i", video, "-i", audio, "-y", "-nostdin", "-c:v", "copy",
                                               "-map", "0:v:0", "-map", "1:a:0", target}));

    // A relative name that looks like an option goes in as an absolute path.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(odd));
    videoCodec_Process dashed;
    // The result is kept and checked only after the working folder is restored, since a failing
    // QVERIFY would return with the folder still changed.
    const bool started = dashed.init_Decoder(3, "-y.mp4", "-f.wav");
    QDir::setCurrent(previous);
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(dashed.finished(), 10000);
    const QStringList arguments = recordedArguments();
    QCOMPARE(arguments.value(1), QDir::toNativeSeparators(odd + "/-y.mp4"));
    // Index 6 is the output name, after -i, the input, -nostdin, -vn, -c:a and pcm_s16le. value()
    // yields an empty string if the list is shorter, so the comparison fails instead of reading
    // past the end.
    QCOMPARE(arguments.value(6), QDir::toNativeSeparators(odd + "/-f.wav"));
}

// One object serves one run. A refused start sets lastError() but leaves the first run's mode and
// status as they were.
void TestVideoCodec::secondRunOnOneObject_isRefused()
{
    setCodecFolder(fakeWithExitCode(0));
    videoCodec_Process run;
    QVERIFY(run.init_Decoder(1, m_dir.filePath("in.mp4"), m_dir.filePath("out.wav")));
    QVERIFY(!run.init_Decoder(2, m_dir.filePath("in.mp4"), m_dir.filePath("out.wav")));
    QCOMPARE(run.lastError(), QStringLiteral("init_Decoder::process pointer is not empty"));
    QVERIFY(!run.init_Encoder(3, m_dir.filePath("in.mp4"), m_dir.filePath("a.wav"), m_dir.filePath("o.mp4")));
    QCOMPARE(run.lastError(), QStringLiteral("init_Encoder::process pointer is not empty"));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.getJobStatus(), int(videoCodec_Process::StatusReady));
    QCOMPARE(run.mode(), int(videoCodec_Process::Extraction));
}

void TestVideoCodec::runThatCannotStart_isAnError()
{
    setCodecFolder(m_dir.filePath("no-such-folder"));
    videoCodec_Process run;
    QVERIFY(!run.init_Decoder(1, m_dir.filePath("in.mp4"), m_dir.filePath("out.wav")));
    // The error shows at once, without waiting for finished(), so code that looks only at the
    // status learns of the failed start too.
    QCOMPARE(run.getJobStatus(), int(videoCodec_Process::StatusError));
}

void TestVideoCodec::muxOverAnInput_isRefused()
{
    setCodecFolder(fakeWithExitCode(0));
    const QString video = m_dir.filePath("keep.mp4");
    QFile file(video);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("original");
    file.close();
    // An earlier test may have left args.txt in this shared folder; with it removed, its absence
    // below proves that no run was started.
    QFile::remove(m_dir.filePath("fake-exit-0/args.txt"));

    videoCodec_Process run;
    // The target differs from the input in case and in the "./" part, and still counts as the same
    // file.
    QVERIFY(!run.init_Encoder(1, video, m_dir.filePath("a.wav"), m_dir.filePath("./KEEP.mp4")));
    // The folder sub is never created, so the refusal cannot depend on that path existing on disk.
    QVERIFY(!run.init_Encoder(1, video, m_dir.filePath("a.wav"), m_dir.filePath("sub/../keep.mp4")));
    QVERIFY(!QFile::exists(m_dir.filePath("fake-exit-0/args.txt")));
    // "original" has 8 bytes, so the input was neither truncated nor replaced.
    QCOMPARE(QFileInfo(video).size(), 8);
}

void TestVideoCodec::realExtraction_endsReady()
{
    setCodecFolder(QString());
    const QString clip = m_dir.filePath("clip.mp4");
    QVERIFY(mediatools::makeClip(clip));
    const QString wav = m_dir.filePath("clip.wav");
    // A leftover file would make the first extraction fail, as the second one below is meant to.
    QFile::remove(wav);

    videoCodec_Process run;
    QVERIFY(run.init_Decoder(1, clip, wav));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 20000);
    QCOMPARE(run.getJobStatus(), int(videoCodec_Process::StatusReady));
    QCOMPARE(mediatools::firstStream(wav, "audio").value("codec_name").toString(), QStringLiteral("pcm_s16le"));

    // The extraction never overwrites: a second one onto the same file fails.
    videoCodec_Process again;
    // The start itself succeeds, so init_Decoder() returns true; the refusal to overwrite appears
    // only in the status after ffmpeg has exited.
    QVERIFY(again.init_Decoder(2, clip, wav));
    QTRY_VERIFY_WITH_TIMEOUT(again.finished(), 20000);
    QCOMPARE(again.getJobStatus(), int(videoCodec_Process::StatusError));
}

// No widgets are used, so a QCoreApplication is enough; it supplies the event loop that the
// waiting macros turn.
QTEST_GUILESS_MAIN(TestVideoCodec)
#include "tst_video_codec.moc"
