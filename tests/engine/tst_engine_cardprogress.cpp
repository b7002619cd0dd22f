// The line and bar a queue card shows for the step its file is in.
#include "engine/cardprogress.h"
#include "queue/queuestates.h"

#include <QTest>

namespace {

// Binary megabyte, 1048576 bytes, so that MB / 2 is the "512 KB" and 2 * MB the "2.0 MB" of the
// expected lines.
constexpr qint64 MB = 1 << 20;

// Builds a sample in one expression, so that a table row can hold it. A total of 0 stands for an
// amount not known.
StepProgress step(int which, qint64 done, qint64 total)
{
    StepProgress progress;
    progress.step = which;
    progress.done = done;
    progress.total = total;
    return progress;
}

} // namespace

// Lets the test table store StepProgress in its columns and QFETCH read it back. The macro has to
// stand at global scope, so it comes after the unnamed namespace and before the first addColumn
// that uses the type.
Q_DECLARE_METATYPE(StepProgress)

class TestEngineCardProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot ending in _data before the test of the same name, then runs that test
    // once per row. The two names must stay paired.
    void describe_data();
    void describe();
    void rate_startsAgainWithTheStep();
    void denoiserReport_data();
    void denoiserReport();
    void displayName_data();
    void displayName();
    void batchText_data();
    void batchText();
};

void TestEngineCardProgress::describe_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("details");
    // Used only if its step is not None; with a single sample there is no speed, so such rows
    // expect neither a speed nor a time left.
    QTest::addColumn<StepProgress>("earlier"); // sampled 2 s before
    QTest::addColumn<StepProgress>("now");
    QTest::addColumn<QString>("line");
    // Filled part of the bar in thousandths, such as 24 of 100 giving 240; -1 where the share is
    // not known.
    QTest::addColumn<int>("permille");

    const StepProgress none;
    QTest::newRow("waiting, no placeholder") << int(FileState::Waiting) << QString() << none << none
                                             << "In the queue" << 0;
    QTest::newRow("denoiser counter in words")
        << int(FileState::PreProcessing) << "24_of_100" << none << step(StepProgress::PreProcessing, 24, 100)
        << "Reducing noise 24%" << 240;
    QTest::newRow("other pre-processing") << int(FileState::PreProcessing) << "Pre processing started" << none
                                          << step(StepProgress::PreProcessing, 0, 0)
                                          << "Preparing the file for upload" << -1;
    // 2 MB more within the 2 s between the samples is 1.0 MB/s, and the 8 MB still to go take 8 s.
    QTest::newRow("upload with total, speed and time left")
        << int(FileState::Running) << "Uploading File: 2048 KB" << step(StepProgress::Upload, 0, 10 * MB)
        << step(StepProgress::Upload, 2 * MB, 10 * MB) << "Uploading 2.0 MB of 10.0 MB, 1.0 MB/s, about 8 s left"
        << 200;
    QTest::newRow("upload, total not known yet")
        << int(FileState::Running) << "Uploading File: 512 KB" << none << step(StepProgress::Upload, MB / 2, 0)
        << "Uploading 512 KB" << -1;
    QTest::newRow("service's percentage, said once")
        << int(FileState::Running) << "Processing File Processing 42%" << none
        << step(StepProgress::Processing, 420, 1000) << "At the service 42%" << 420;
    // From 200 to 600 in 2 s is 200 a second, so the remaining 400 take 2 s. This step's line
    // shows no speed, only the time.
    QTest::newRow("service's time left")
        << int(FileState::Running) << "Processing File Processing 60%" << step(StepProgress::Processing, 200, 1000)
        << step(StepProgress::Processing, 600, 1000) << "At the service 60%, about 2 s left" << 600;
    QTest::newRow("job not started at the service")
        << int(FileState::Running) << "Processing File Offered" << none << step(StepProgress::Processing, 0, 0)
        << "Queued at the service" << -1;
    // Only the first " - " separates the note, which moves into brackets; the one inside "503 -
    // Busy" has to survive.
    QTest::newRow("retry note kept")
        << int(FileState::Running) << "Processing File Processing 42% - trying again after: 503 - Busy" << none
        << step(StepProgress::Processing, 420, 1000) << "At the service 42% (trying again after: 503 - Busy)"
        << 420;
    QTest::newRow("signing in again")
        << int(FileState::Running) << "Uploading File: 0 KB - signing in again" << none
        << step(StepProgress::Upload, 0, 0) << "Uploading 0 bytes (signing in again)" << -1;
    QTest::newRow("download") << int(FileState::Running) << "Downloading Processed File:  1024 KB" << none
                              << step(StepProgress::Download, MB, 4 * MB) << "Downloading the result 1.0 MB of 4.0 MB"
                              << 250;
    QTest::newRow("post-processing") << int(FileState::PostProcessing) << "Post processing started" << none << none
                                     << "Adjusting the downloaded audio" << -1;
    QTest::newRow("post-processing's passes")
        << int(FileState::PostProcessing) << "Normalizing to: -16 LUFS" << none
        << step(StepProgress::PostProcessing, 1500, 6000) << "Adjusting the downloaded audio 25%" << 250;
    // 2000 in 2 s leaves 3000 to do at 1000 a second: 3 s.
    QTest::newRow("post-processing's time left")
        << int(FileState::PostProcessing) << "Normalizing to: -16 LUFS" << step(StepProgress::PostProcessing, 1000, 6000)
        << step(StepProgress::PostProcessing, 3000, 6000) << "Adjusting the downloaded audio 50%, about 3 s left"
        << 500;
    // What follows the semicolon becomes the whole line, with a capital letter, and the bar is
    // full although no progress was sampled.
    QTest::newRow("post-processing's failure in words")
        << int(FileState::PostProcessing) << "Post processing finished; loudness measurement failed for: a.wav"
        << none << none << "Loudness measurement failed for: a.wav" << 1000;
}

void TestEngineCardProgress::describe()
{
    QFETCH(int, state);
    QFETCH(QString, details);
    QFETCH(StepProgress, earlier);
    QFETCH(StepProgress, now);
    QFETCH(QString, line);
    QFETCH(int, permille);

    // A fresh rate for every row, so no speed leaks from one row into the next. The times are
    // plain millisecond arguments, which keeps the result independent of the real clock.
    StepRate rate;
    if (earlier.step != StepProgress::None)
        rate.sample(earlier, 10000);
    rate.sample(now, 12000);
    const CardProgressLine shown = cardprogress::describe(state, details.toStdString(), now, rate);
    QCOMPARE(shown.text, line);
    QCOMPARE(shown.permille, permille);
}

// Feeds one StepRate through a change of step and then a step back within the same step; both must
// drop the speed measured before.
void TestEngineCardProgress::rate_startsAgainWithTheStep()
{
    StepRate rate;
    rate.sample(step(StepProgress::Upload, 0, 10 * MB), 0);
    rate.sample(step(StepProgress::Upload, 5 * MB, 10 * MB), 5000);
    // 5 MB in 5000 ms is 1 MB a second, and the other 5 MB need 5000 ms more.
    QCOMPARE(rate.perSecond(), double(MB));
    QCOMPARE(rate.msLeft(step(StepProgress::Upload, 5 * MB, 10 * MB)), qint64(5000));
    // The download is another step: no speed of the upload carries over.
    rate.sample(step(StepProgress::Download, 0, MB), 6000);
    QCOMPARE(rate.perSecond(), 0.0);
    // -1 means that no estimate can be made, unlike 0, which would claim that nothing is left.
    QCOMPARE(rate.msLeft(step(StepProgress::Download, 0, MB)), qint64(-1));
    // Nor to an upload sent again from the start.
    rate.sample(step(StepProgress::Download, MB / 2, MB), 8000);
    // The sample before gave half a megabyte in 2 s; the amount now falls back to 0, so that speed
    // no longer applies.
    rate.sample(step(StepProgress::Download, 0, MB), 9000);
    QCOMPARE(rate.perSecond(), 0.0);
}

void TestEngineCardProgress::denoiserReport_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::newRow("bare") << "24_of_100" << qint64(24) << qint64(100);
    // Only the numbers on both sides of "_of_" count; the 40 in brackets is ignored.
    QTest::newRow("in a sentence") << "Progress 2_of_5 (40%)" << qint64(2) << qint64(5);
    // The amount done is capped at the total, so a bar can't pass its end.
    QTest::newRow("beyond the total") << "7_of_5" << qint64(5) << qint64(5);
    QTest::newRow("no counter") << "Noise reduction finished" << qint64(0) << qint64(0);
    QTest::newRow("zero total") << "0_of_0" << qint64(0) << qint64(0);
}

void TestEngineCardProgress::denoiserReport()
{
    QFETCH(QString, report);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    const StepProgress progress = cardprogress::denoiserProgress(report);
    // The step is set even when the report has no counter; done and total are then both 0.
    QCOMPARE(progress.step, int(StepProgress::PreProcessing));
    QCOMPARE(progress.done, done);
    QCOMPARE(progress.total, total);
}

void TestEngineCardProgress::displayName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::newRow("audio") << "/music/take 1.wav" << "take 1.wav";
    // Both the "audioFrom-" prefix and the added ".wav" go, which leaves the video's own name.
    QTest::newRow("a video's sound track") << "/home/u/.cache/Brivasto desktop/tmp/audioFrom-clip.mp4.wav"
                                           << "clip.mp4";
    // Stripping would leave an empty name here, so the file name stays as it is.
    QTest::newRow("only the prefix") << "/music/audioFrom-.wav" << "audioFrom-.wav";
}

void TestEngineCardProgress::displayName()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QCOMPARE(cardprogress::displayName(source), name);
}

void TestEngineCardProgress::batchText_data()
{
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("msLeft");
    QTest::addColumn<QString>("text");
    QTest::newRow("first file under way") << 0 << 20 << qint64(-1) << "0 of 20 files done";
    // 125000 ms is 2 min 5 s, told as whole minutes.
    QTest::newRow("with time left") << 3 << 20 << qint64(125000) << "3 of 20 files done, about 2 min left";
    // "file" or "files" goes by the total, not by the number finished.
    QTest::newRow("one file") << 0 << 1 << qint64(-1) << "0 of 1 file done";
    // 3900000 ms is 65 minutes, split into 1 h 5 min.
    QTest::newRow("hours") << 1 << 400 << qint64(3900000) << "1 of 400 files done, about 1 h 5 min left";
    // Once finished reaches the total the text is empty, not "5 of 5 files done".
    QTest::newRow("over") << 5 << 5 << qint64(0) << "";
}

void TestEngineCardProgress::batchText()
{
    QFETCH(int, finished);
    QFETCH(int, total);
    QFETCH(qint64, msLeft);
    QFETCH(QString, text);
    BatchProgress batch;
    // The table holds plain ints, while the batch is given unsigned counts; a negative number in a
    // row would wrap to a huge one.
    batch.finished = quint32(finished);
    batch.total = quint32(total);
    batch.msLeft = msLeft;
    QCOMPARE(cardprogress::batchText(batch), text);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestEngineCardProgress)
#include "tst_engine_cardprogress.moc"
