/*
 * Drives EncoderListView and its EncoderItemModel with real mp3Encoder objects that encode WAV
 * files in a temporary folder. A test builds an encoder with encoderFor(), hands it to a view with
 * addEncoder(), and then checks the row count, the row's text or the encoder behind the row. QTest
 * calls init() before each test function, so they all begin with a new folder that holds
 * short.wav. Between them the tests meet encoders that were never started, are running, have
 * finished or are cut off by the view's destruction.
 */
#include "ui/encoderitemmodel.h"
#include "ui/encoderlistview.h"
#include "audio/mp3encoder.h"
#include "testwav.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// The rows follow their encoders ten times as often as for a user.
constexpr int refreshMs = 100;
} // namespace

class TestEncoderListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void addEncoder_rowShowsStatusAndHoldsEncoder();
    void updateListView_followsTheEncoder();
    void clearFinished_keepsRunningOnes();
    void destruction_cancelsRunningEncoders();

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir->filePath(name)); }
    // The encoder comes back unstarted and without a parent. The tests pass it to addEncoder() and
    // never delete it themselves.
    mp3Encoder *encoderFor(const QString &input, const QString &output)
    {
        auto *encoder = new mp3Encoder;
        encoder->setInput(input);
        encoder->setOutput(output);
        return encoder;
    }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestEncoderListView::init()
{
    // Replacing the old object also removes its folder, so an MP3 left by an earlier test cannot
    // satisfy a later check.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(testwav::write(path("short.wav"), 1));
}

void TestEncoderListView::addEncoder_rowShowsStatusAndHoldsEncoder()
{
    EncoderListView view;
    view.setRefreshPeriod(refreshMs);
    mp3Encoder *encoder = encoderFor(path("short.wav"), path("short.mp3"));
    view.addEncoder(encoder);
    EncoderItemModel *model = view.encoderModel();
    QCOMPARE(view.model(), model);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->item(0)->text(), QStringLiteral("MP3: short.mp3: Waiting"));
    QCOMPARE(model->item(0)->data(Qt::UserRole).value<audioEncoderParent *>(), encoder);
    QCOMPARE(model->encoderAt(0), encoder);

    // Rows without an encoder are skipped by every operation.
    model->appendRow(new QStandardItem(QStringLiteral("no encoder")));
    QCOMPARE(model->encoderAt(1), nullptr);
    view.updateListView();
    view.clearFinished(); // the never-started encoder counts as finished
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->item(0)->text(), QStringLiteral("no encoder"));
}

void TestEncoderListView::updateListView_followsTheEncoder()
{
    EncoderListView view;
    view.setRefreshPeriod(refreshMs);
    mp3Encoder *encoder = encoderFor(path("short.wav"), path("short.mp3"));
    view.addEncoder(encoder);
    QVERIFY(encoder->start());
    // The view's own 1000 ms timer brings the row up to date.
    QTRY_COMPARE_WITH_TIMEOUT(view.encoderModel()->item(0)->text(), QStringLiteral("MP3: short.mp3: Finished"), 30000);
}

void TestEncoderListView::clearFinished_keepsRunningOnes()
{
    // The much longer input keeps the second encoder busy while clearFinished() runs right after
    // its start.
    QVERIFY(testwav::write(path("long.wav"), 120));
    EncoderListView view;
    view.setRefreshPeriod(refreshMs);
    mp3Encoder *done = encoderFor(path("short.wav"), path("short.mp3"));
    mp3Encoder *running = encoderFor(path("long.wav"), path("long.mp3"));
    view.addEncoder(done);
    view.addEncoder(running);
    QVERIFY(done->start());
    // The first encoder must have ended before the second starts, so that clearFinished() meets
    // exactly one of each kind.
    QTRY_VERIFY_WITH_TIMEOUT(done->isFinished(), 30000);
    QVERIFY(running->start());
    view.clearFinished();
    QCOMPARE(view.encoderModel()->rowCount(), 1);
    QCOMPARE(view.encoderModel()->encoderAt(0), running);
    // Clearing a row removes only the entry in the list; the encoded file stays on disk.
    QVERIFY(QFileInfo(path("short.mp3")).size() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(running->isFinished(), 60000);
    view.clearFinished();
    QCOMPARE(view.encoderModel()->rowCount(), 0);
    QVERIFY(QFileInfo(path("long.mp3")).size() > 0);
}

void TestEncoderListView::destruction_cancelsRunningEncoders()
{
    QVERIFY(testwav::write(path("long.wav"), 120));
    // Held by pointer so that the test can destroy the view at a chosen moment, while the encoder
    // is still at work.
    auto view = std::make_unique<EncoderListView>();
    view->setRefreshPeriod(refreshMs);
    mp3Encoder *running = encoderFor(path("long.wav"), path("long.mp3"));
    view->addEncoder(running);
    QVERIFY(running->start());
    view.reset(); // the encoder is stopped and released; no half-written MP3
    QVERIFY(!QFile::exists(path("long.mp3")));
}

QTEST_MAIN(TestEncoderListView)
#include "tst_ui_encoderlistview.moc"
