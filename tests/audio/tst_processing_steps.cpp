/*
 * Checks how the text lines of post-processing arguments become normalization steps. One test
 * reads a single line per data row and compares its unit, target and range flag. The other reads
 * several lines at once and checks which steps come back, and in what order, with and without the
 * video ones. Both go from fromPostProcessingArguments() to normalizations().
 */
#include "audio/processingsteps.h"

#include <QTest>

class TestProcessingSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOneLine_data();
    void readsOneLine();
    void videoLinesOnlyForAVideo();
};

void TestProcessingSteps::readsOneLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("unit"); // empty: no usable target
    QTest::addColumn<float>("target");
    QTest::addColumn<bool>("outOfRange");

    QTest::newRow("lufs") << "normOp00: -19 LUFS" << "lufs" << -19.0f << false;
    QTest::newRow("no blank, any case") << "normOp00:   -23.5DbRmS  " << "dbrms" << -23.5f << false;
    QTest::newRow("lowest") << "normOp00: -70 dBrms" << "dbrms" << -70.0f << false;
    QTest::newRow("highest") << "normOp00: 0 LUFS" << "lufs" << 0.0f << false;
    QTest::newRow("unit not known") << "normOp00: -19 LU" << "" << 0.0f << false;
    QTest::newRow("no unit") << "normOp00: -16" << "" << 0.0f << false;
    QTest::newRow("no number") << "normOp00: loud lufs" << "" << 0.0f << false;
    QTest::newRow("not a number") << "normOp00: nan LUFS" << "" << 0.0f << false;
    QTest::newRow("below the range") << "normOp00: -70.5 LUFS" << "" << 0.0f << true;
    QTest::newRow("above full scale") << "normOp00: 3 dBrms" << "" << 0.0f << true;
    // 1e30 still fits in a float, so it is read as a number and reported as out of range, not as
    // unreadable.
    QTest::newRow("huge") << "normOp00: 1e30 LUFS" << "" << 0.0f << true;
    QTest::newRow("video line") << "vnrmOp00: -16 LUFS" << "lufs" << -16.0f << false;
}

void TestProcessingSteps::readsOneLine()
{
    QFETCH(QString, line);
    QFETCH(QString, unit);
    QFETCH(float, target);
    QFETCH(bool, outOfRange);

    // Asking with true lets the vnrmOp00 row through as well; with false it would give no step.
    const auto steps = ProcessingSteps::fromPostProcessingArguments(line).normalizations(true);
    QCOMPARE(steps.size(), 1);
    const ProcessingSteps::Normalization &step = steps.first();
    // Both operation names with their colon are 9 characters long, so mid(9) leaves the rest: "-19
    // LUFS" in the first row.
    QCOMPARE(step.parameter, line.mid(9).trimmed());
    QCOMPARE(step.isUsable(), !unit.isEmpty());
    QCOMPARE(step.unitText(), unit);
    QCOMPARE(step.outOfRange, outOfRange);
    // Rows without a unit carry 0.0 only to fill the column.
    if (step.isUsable())
        QCOMPARE(step.target, target);
}

void TestProcessingSteps::videoLinesOnlyForAVideo()
{
    // Order is kept, blank lines and other operations are not steps, and a
    // wrong letter case in the operation name is not one either.
    const auto steps = ProcessingSteps::fromPostProcessingArguments(
        QStringLiteral("normOp00: -19 LUFS\n\nvnrmOp00: -23 dBrms\nnormop00: -16 LUFS\nmonoOp00\nnormOp00: -16 LUFS"));
    const auto audio = steps.normalizations(false);
    const auto video = steps.normalizations(true);
    QCOMPARE(audio.size(), 2);
    QCOMPARE(audio.at(0).parameter, QStringLiteral("-19 LUFS"));
    QCOMPARE(audio.at(1).parameter, QStringLiteral("-16 LUFS"));
    QCOMPARE(video.size(), 3);
    QCOMPARE(video.at(1).parameter, QStringLiteral("-23 dBrms"));
    QVERIFY(video.at(1).videoOnly);
    QVERIFY(!video.at(0).videoOnly);
}

QTEST_GUILESS_MAIN(TestProcessingSteps)
#include "tst_processing_steps.moc"
