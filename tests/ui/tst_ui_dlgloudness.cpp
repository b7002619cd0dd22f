/*
 * Runs the loudness dialog on generated WAV files and checks its table, log, output files and CSV
 * export. A file comes in by a drop or add_filePath() and is measured until its result cell no
 * longer reads "Measuring…"; only then can it be normalized to the chosen target, an order that
 * runNormalize() keeps. Expected levels come from measure(), which uses LoudnessMeter directly and
 * not the dialog's figures. The waits turn the event loop, since the dialog needs it to get on
 * with measurements and runs.
 */
#include "ui/dlgloudness.h"
#include "audio/loudnessmeter.h"
#include "audio/normalization.h"
#include "testwav.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>

namespace {

// Answers every message box that opens with OK and keeps its title and text.
class BoxAnswer final : public QObject
{
public:
    // A box opened by a click or by close() runs its own event loop and holds up the test until it
    // is answered. The timer keeps firing in that loop, finds the box as the active modal widget
    // and presses OK, which lets the held call return. An instance must therefore exist before the
    // box opens.
    BoxAnswer()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        m_poll.start(20);
    }
    // One entry a box, as "title: text", in the order they opened; still empty means that no box
    // came.
    QStringList boxes;

private:
    QTimer m_poll;
};

// dbRms is in dB, lufs in LUFS and range in LU, but truePeak is a linear factor where 1.0 is full
// scale; take 20 * log10 of it to compare it with a level in dB.
struct Levels
{
    double dbRms;
    double lufs;
    double truePeak;
    double range;
};

// Measures a file apart from the dialog, for the expected values. True peak is switched on before
// integratedLoudness() and the getters are read after it; that call is made for its effect and its
// result is not used.
Levels measure(const QString &path)
{
    LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.integratedLoudness();
    return {meter.dbRms(), meter.lufs(), meter.truePeak(), meter.loudnessRange()};
}

// Writes a level as the table does. log10(0) gives minus infinity, which becomes "-inf"; NaN and
// plus infinity would get the same text.
QString oneDecimal(double v)
{
    return std::isfinite(v) ? QString::number(v, 'f', 1) : QStringLiteral("-inf");
}

// A sine whose RMS level is `db` dB.
std::vector<float> sineAtRms(double db, double seconds = 3.0)
{
    // A sine's peak is sqrt(2) times its RMS. For -26 dB the RMS is 10^(-1.3) = 0.0501 and the
    // peak 0.0709. Above about -3 dB the peak would pass 1.0.
    return testwav::sine(seconds, std::sqrt(2.0) * std::pow(10.0, db / 20.0));
}

// RMS -24 dB with one sample at -1 dBFS.
std::vector<float> spikySine()
{
    std::vector<float> s = sineAtRms(-24.0);
    // The sine peaks near 0.089 (-21 dB) and this sample is 0.891 (-1 dB), so the peak rises by 20
    // dB while one sample among so many hardly moves the RMS. The index must stay within the
    // default three seconds.
    s[48000 + 123] = float(std::pow(10.0, -1.0 / 20.0));
    return s;
}

} // namespace

// The helpers see the dialog as a user does, through child widgets found by object name and the
// model of the table view. A row number is thus a place in the view, not a fixed file.
class TestDlgLoudness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void form_objectsTextsAndTargets();
    void drop_onlyWavFilesAnyLetterCase();
    void sameFileTwice_twoRowsEachUpdatedOnce();
    void normalize_rmsTarget_writesNamedFileAtTargetLevel();
    void normalize_silentAndFailedFilesAreSkipped();
    void normalize_existingOutputIsNeverOverwritten();
    void normalize_duringRunNormalizeAndDropsDoNothing();
    void normalize_writerThatCannotStartSaysWhyAndRunGoesOn();
    void normalize_clipWarningOnlyWhenPeakWouldPassFullScale();
    void measuring_closeClearAndNormalizeRefusedUntilItEnds();
    void unreadableWav_reportedAndReleased();
    void normalize_outputRegisteredBeforeItIsWritten();
    void table_sortsByNumberAndKeepsRowsApart();
    void ceiling_limitsAndRowSaysBy();
    void ceiling_changeIsReported();
    void exportCsv_allFiguresOfAllFiles();

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir->filePath(name)); }
    void drop(const QStringList &paths);
    // The full path of each row, in the order the files were added.
    QStringList rows() const;
    // The texts of one row's columns (dlgLoudness::Column).
    QStringList cells(int row) const;
    QStringList log() const;
    bool rowsMeasured() const;
    void choose(const char *radio);
    // Normalize with the chosen target, until the run has ended.
    void runNormalize();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<dlgLoudness> dialog;
};

void TestDlgLoudness::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    dialog = std::make_unique<dlgLoudness>();
}

// Called after every test, failed ones too. The dialog goes while its folder is still there;
// without this, init() would delete the folder of a dialog that still exists.
void TestDlgLoudness::cleanup()
{
    dialog.reset();
}

// Text with "://" is taken as a URL as it stands, the rest as local paths. The drag enter has to
// be accepted even during a run. Whether the drop was accepted is not checked here, since some
// tests drop files that must be ignored; they look at rows() instead.
void TestDlgLoudness::drop(const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &event);
}

// The display text is only the file name, so the full path is read from Qt::UserRole. The order is
// that of the view's model: after sortByColumn() it is the sorted one.
QStringList TestDlgLoudness::rows() const
{
    QStringList paths;
    const QAbstractItemModel *model = dialog->findChild<QTableView *>("tableView")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        paths << model->index(row, dlgLoudness::ColFile).data(Qt::UserRole).toString();
    return paths;
}

QStringList TestDlgLoudness::cells(int row) const
{
    QStringList texts;
    const QAbstractItemModel *model = dialog->findChild<QTableView *>("tableView")->model();
    for (int column = 0; column < dlgLoudness::ColumnCount; ++column)
        texts << model->index(row, column).data().toString();
    return texts;
}

// split() on an empty text gives one empty string, not an empty list, so a test for an empty log
// has to join the parts again.
QStringList TestDlgLoudness::log() const
{
    return dialog->findChild<QTextEdit *>("txtEncoded")->toPlainText().split(QLatin1Char('\n'));
}

// A failed measurement counts as ended too, as its result text is no longer "Measuring…". An empty
// table gives true at once, so drop the files first.
bool TestDlgLoudness::rowsMeasured() const
{
    for (int row = 0; row < rows().size(); ++row)
        if (cells(row).at(dlgLoudness::ColResult) == QStringLiteral("Measuring…"))
            return false;
    return true;
}

void TestDlgLoudness::choose(const char *radio)
{
    dialog->findChild<QRadioButton *>(radio)->setChecked(true);
}

// The first wait is needed because the dialog answers Normalize with a message box while a file is
// being measured, and with no BoxAnswer that box would hold up the test. The click sets
// isNormalizing() before it returns, so the last wait cannot pass before the run has begun.
void TestDlgLoudness::runNormalize()
{
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnNormalize"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([this] { return !dialog->isNormalizing(); }, 30000));
}

void TestDlgLoudness::form_objectsTextsAndTargets()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Loudness normalization"));
    QCOMPARE(dialog->size(), QSize(780, 640));
    QVERIFY(dialog->acceptDrops());
    QVERIFY(!dialog->isModal());

    auto *log = dialog->findChild<QTextEdit *>("txtEncoded");
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->placeholderText(), QStringLiteral("Normalized files"));
    QCOMPARE(log->minimumHeight(), 60);
    QCOMPARE(log->maximumHeight(), 80);
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        QVERIFY2(label->text() != QLatin1String("TextLabel"), qPrintable(label->objectName()));
    QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(), QStringLiteral("Loudness"));
    QCOMPARE(dialog->findChild<QLabel *>("label_3")->text(), QStringLiteral("RMS"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnClear")->text(), QStringLiteral("Clear"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnNormalize")->text(), QStringLiteral("Normalize"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnAddFiles")->text(), QStringLiteral("Add files…"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnExportCsv")->text(), QStringLiteral("Export CSV…"));
    // The ceiling is on at -1 dBTP for a new dialog.
    QVERIFY(dialog->findChild<QCheckBox *>("chkCeiling")->isChecked());
    QCOMPARE(dialog->findChild<QDoubleSpinBox *>("spinCeiling")->value(), -1.0);
    QCOMPARE(dialog->truePeakCeiling(), -1.0);
    auto *table = dialog->findChild<QTableView *>("tableView");
    QStringList headers;
    for (int c = 0; c < dlgLoudness::ColumnCount; ++c)
        headers << table->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"File", "Integrated\n(LUFS)", "Range\n(LU)", "True peak\n(dBTP)", "RMS\n(dB)",
                                   "Gain\n(dB)", "Result"}));
    auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok);

    const QList<QPair<const char *, QString>> targets = {
        {"radioButton_3", "-18 LUFS"}, {"radioButton", "-16 LUFS"}, {"radioButton_2", "-14 LUFS"},
        {"radioButton_5", "-23 dB"},   {"radioButton_6", "-20 dB"}, {"radioButton_4", "-18 dB"}};
    for (const auto &[name, text] : targets) {
        auto *radio = dialog->findChild<QRadioButton *>(name);
        QVERIFY2(radio, name);
        QCOMPARE(radio->text(), text);
        QCOMPARE(radio->isChecked(), text == QLatin1String("-16 LUFS"));
    }
    // One group across both rows: picking an RMS target clears the LUFS one.
    choose("radioButton_6");
    QVERIFY(!dialog->findChild<QRadioButton *>("radioButton")->isChecked());

    // An empty list says what to do; the hint goes with the first file.
    dialog->show();
    auto *hint = dialog->findChild<QLabel *>("lblEmptyHint");
    // isVisible() is false for children of a hidden window, so these checks need show() first.
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains(QStringLiteral("Add files…")));
    QVERIFY(!table->isVisible());
    QVERIFY(testwav::write(path("a.wav"), 1));
    dialog->add_filePath(path("a.wav"));
    QVERIFY(!hint->isVisible());
    QVERIFY(table->isVisible());
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    box->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
}

void TestDlgLoudness::drop_onlyWavFilesAnyLetterCase()
{
    // The files all hold real WAV data, so the name alone decides. Only the last suffix counts
    // (c.wav.txt is a txt), its letter case does not, and the remote d.wav is passed over though
    // its suffix fits.
    QVERIFY(testwav::write(path("a.mp3"), 1));
    QVERIFY(testwav::write(path("b.WAV"), 1));
    QVERIFY(testwav::write(path("c.wav.txt"), 1));
    drop({path("a.mp3"), path("b.WAV"), path("c.wav.txt"), QStringLiteral("https://example.invalid/d.wav")});
    QCOMPARE(rows(), QStringList{path("b.WAV")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
}

void TestDlgLoudness::sameFileTwice_twoRowsEachUpdatedOnce()
{
    const QString song = path("song.wav");
    QVERIFY(testwav::writeSamples(song, sineAtRms(-26.0)));
    drop({song, song});
    QCOMPARE(rows(), QStringList({song, song}));
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    // The refresh after a later file's measurement must leave the rows alone.
    QVERIFY(testwav::writeSamples(path("later.wav"), sineAtRms(-30.0)));
    drop({path("later.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));

    const Levels levels = measure(song);
    // A steady tone has a loudness range of 0.0, and the last two cells, gain and result, stay
    // empty until a normalization. Both rows must show the same, as they name the same file.
    const QStringList expected{"song.wav", oneDecimal(levels.lufs), "0.0", oneDecimal(20.0 * std::log10(levels.truePeak)),
                               "-26.0", QString(), QString()};
    QCOMPARE(cells(0), expected);
    QCOMPARE(cells(1), expected);
    QCOMPARE(dialog->findChild<QTableView *>("tableView")->model()->index(0, 0).data(Qt::ToolTipRole).toString(), song);
}

void TestDlgLoudness::normalize_rmsTarget_writesNamedFileAtTargetLevel()
{
    const QString song = path("song.wav");
    QVERIFY(testwav::writeSamples(song, sineAtRms(-26.0)));
    const Levels before = measure(song);
    QVERIFY(std::abs(before.dbRms - -26.0) < 0.01);

    drop({song});
    choose("radioButton_6"); // -20 dB
    runNormalize();

    const QString output = path("song -20 dB RMS.wav");
    QCOMPARE(log(), QStringList({"Encoding started...", output + "... ", " OK"}));
    QVERIFY(QFile::exists(song));
    const Levels after = measure(output);
    QVERIFY2(std::abs(after.dbRms - -20.0) < 0.1, qPrintable(QString::number(after.dbRms)));
    // From -26 to -20 dB is +6 dB, a factor of 10^(6/20) = 1.9953. The factor is worked out from
    // the two measured files and so tests the samples written, not the figures the dialog shows.
    const double gain = std::pow(10.0, (after.dbRms - before.dbRms) / 20.0);
    QVERIFY2(std::abs(gain - 1.9953) < 0.002, qPrintable(QString::number(gain)));

    // A LUFS target names its unit so.
    choose("radioButton"); // -16 LUFS
    runNormalize();
    QVERIFY(QFile::exists(path("song -16 LUFS.wav")));
    QVERIFY(std::abs(measure(path("song -16 LUFS.wav")).lufs - -16.0) < 0.1);
}

void TestDlgLoudness::normalize_outputRegisteredBeforeItIsWritten()
{
    // Registered as the client's own while still empty, so that a watched
    // folder holding it never submits it.
    QStringList registered;
    QList<qint64> sizesThen;
    dialog->setOutputRegistrar([&](const QString &output) {
        registered << output;
        // QFileInfo::size() is 0 for a missing file as well, so this shows that nothing has been
        // written yet, not that the file exists.
        sizesThen << QFileInfo(output).size();
    });
    const QString song = path("song.wav");
    QVERIFY(testwav::writeSamples(song, sineAtRms(-26.0)));
    drop({song});
    choose("radioButton"); // -16 LUFS
    runNormalize();
    QCOMPARE(registered, QStringList{path("song -16 LUFS.wav")});
    QCOMPARE(sizesThen, QList<qint64>{0});
    QVERIFY(QFileInfo(registered.front()).size() > 44);
}

void TestDlgLoudness::normalize_silentAndFailedFilesAreSkipped()
{
    QVERIFY(testwav::writeSamples(path("silent.wav"), std::vector<float>(48000 * 3, 0.0f)));
    QVERIFY(testwav::writeSamples(path("song.wav"), sineAtRms(-26.0)));
    QFile junk(path("junk.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is not audio at all");
    junk.close();
    // The two files to be skipped come first, so the run must get past them. No gain reaches a
    // target from -inf, and the junk file has no measured level; neither leaves a line in the log
    // or an output file.
    drop({path("silent.wav"), path("junk.wav"), path("song.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QCOMPARE(cells(0).at(dlgLoudness::ColIntegrated), QStringLiteral("-inf"));

    choose("radioButton_4"); // -18 dB: the loudness gate applies to RMS targets too
    runNormalize();
    QCOMPARE(log(), QStringList({"Encoding started...", path("song -18 dB RMS.wav") + "... ", " OK"}));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files),
             QStringList({"junk.wav", "silent.wav", "song -18 dB RMS.wav", "song.wav"}));
}

void TestDlgLoudness::normalize_existingOutputIsNeverOverwritten()
{
    QVERIFY(testwav::writeSamples(path("song.wav"), sineAtRms(-26.0)));
    QFile mine(path("song -16 LUFS.wav"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own file");
    mine.close();

    // The same file twice in one run: each output takes a name of its own.
    drop({path("song.wav"), path("song.wav")});
    // No choose() here: the default target is -16 LUFS. The plain name belongs to the user's file,
    // so the first row takes (1), and the second, finding that one taken too, (2).
    runNormalize();
    QCOMPARE(log(), QStringList({"Encoding started...", path("song -16 LUFS (1).wav") + "... ", " OK",
                                 path("song -16 LUFS (2).wav") + "... ", " OK"}));
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("the user's own file"));
    QVERIFY(std::abs(measure(path("song -16 LUFS (2).wav")).lufs - -16.0) < 0.1);
}

void TestDlgLoudness::normalize_duringRunNormalizeAndDropsDoNothing()
{
    QVERIFY(testwav::writeSamples(path("song.wav"), sineAtRms(-26.0)));
    QVERIFY(testwav::writeSamples(path("late.wav"), sineAtRms(-30.0)));
    drop({path("song.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    auto *button = dialog->findChild<QPushButton *>("btnNormalize");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(dialog->isNormalizing()); // the first writer starts on the next tick
    // A second start would add another "Encoding started..." line and an output named (1); both
    // are checked at the end.
    QTest::mouseClick(button, Qt::LeftButton);
    drop({path("late.wav")});
    QCOMPARE(rows().size(), 1);
    // Created only now: a box opened by the click or the drop above would have held up the test
    // unanswered.
    BoxAnswer answer;
    dialog->show();
    QVERIFY(!dialog->close());
    QCOMPARE(answer.boxes, QStringList{"Processing: Audio files are being normalized"});
    QVERIFY(QTest::qWaitFor([this] { return !dialog->isNormalizing(); }, 30000));
    QCOMPARE(log(), QStringList({"Encoding started...", path("song -16 LUFS.wav") + "... ", " OK"}));
    QVERIFY(!QFile::exists(path("song -16 LUFS (1).wav")));
}

void TestDlgLoudness::normalize_writerThatCannotStartSaysWhyAndRunGoesOn()
{
    QVERIFY(testwav::writeSamples(path("gone.wav"), sineAtRms(-26.0)));
    QVERIFY(testwav::writeSamples(path("song.wav"), sineAtRms(-26.0)));
    drop({path("gone.wav"), path("song.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    // Removed after measuring, so the row has its level and is taken into the run, but the source
    // can no longer be opened. The failure goes on the file's own line, without " OK", and no
    // empty output stays behind.
    QVERIFY(QFile::remove(path("gone.wav")));
    runNormalize();
    QCOMPARE(log(), QStringList({"Encoding started...",
                                 path("gone -16 LUFS.wav") + "... failed: the file cannot be opened (error 2)",
                                 path("song -16 LUFS.wav") + "... ", " OK"}));
    QVERIFY(!QFile::exists(path("gone -16 LUFS.wav")));
}

void TestDlgLoudness::normalize_clipWarningOnlyWhenPeakWouldPassFullScale()
{
    // +6 dB to -18 dB RMS clips the spike by about 5 dB. The loud file goes
    // down and stays clean.
    const std::vector<float> spiky = spikySine();
    QVERIFY(testwav::writeSamples(path("spiky.wav"), spiky));
    QVERIFY(testwav::writeSamples(path("loud.wav"), sineAtRms(-9.0)));
    // NaN stands for no ceiling. With the limiter out of the way, +6 dB lifts the spike from -1 to
    // about +5 dBFS, while loud.wav gets -18 - (-9) = -9 dB and cannot clip.
    dialog->setTruePeakCeiling(NAN);
    drop({path("spiky.wav"), path("loud.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QCOMPARE(cells(0).at(dlgLoudness::ColTruePeak), QStringLiteral("-1.0"));

    const Levels spikyLevels = measure(path("spiky.wav"));
    const double excess = normalization::clipExcessDb(normalization::gainFor(-18.0f, spikyLevels.dbRms), spikyLevels.truePeak);
    QVERIFY2(std::abs(excess - 5.0) < 0.1, qPrintable(QString::number(excess)));

    choose("radioButton_4"); // -18 dB
    runNormalize();
    const QString clip = "would clip by " + QString::number(excess, 'f', 1) + " dB";
    QCOMPARE(log(), QStringList({"Encoding started...", path("spiky -18 dB RMS.wav") + "... " + clip, " OK",
                                 path("loud -18 dB RMS.wav") + "... ", " OK"}));
    // The row says it too, not only the log.
    QVERIFY2(cells(0).at(dlgLoudness::ColResult).endsWith(" dBTP, " + clip), qPrintable(cells(0).at(dlgLoudness::ColResult)));
    QVERIFY(!cells(1).at(dlgLoudness::ColResult).contains(QLatin1String("clip")));
}

void TestDlgLoudness::ceiling_limitsAndRowSaysBy()
{
    // The spike with the ceiling at -1 dBTP: the limiter takes about 6 dB
    // off it, and the row and the log say by how much.
    const std::vector<float> spiky = spikySine();
    QVERIFY(testwav::writeSamples(path("spiky.wav"), spiky));
    drop({path("spiky.wav")});
    choose("radioButton_4"); // -18 dB
    runNormalize();
    const QString output = path("spiky -18 dB RMS.wav");
    QCOMPARE(log().size(), 3);
    QVERIFY2(log().at(1).startsWith(output + "... limited by "), qPrintable(log().at(1)));
    const QString result = cells(0).at(dlgLoudness::ColResult);
    QVERIFY2(result.startsWith(QLatin1String("OK: ")) && result.contains(QLatin1String(" dBTP, limited by ")),
             qPrintable(result));
    // +6 dB, and a little more where limiting took loudness off.
    const double gainDb = cells(0).at(dlgLoudness::ColGain).toDouble();
    QVERIFY2(gainDb >= 6.0 && gainDb < 6.5, qPrintable(cells(0).at(dlgLoudness::ColGain)));
    const Levels after = measure(output);
    QVERIFY2(20.0 * std::log10(after.truePeak) <= -0.9, qPrintable(QString::number(after.truePeak)));
}

void TestDlgLoudness::ceiling_changeIsReported()
{
    QSignalSpy changed(dialog.get(), &dlgLoudness::truePeakCeilingChanged);
    dialog->setTruePeakCeiling(-2.0); // from the settings: not a change of the user's
    QCOMPARE(changed.size(), 0);
    QCOMPARE(dialog->truePeakCeiling(), -2.0);
    // The two changes through the widgets send one signal each, with the ceiling now in force.
    // Switching it off sends NaN, which is unequal even to itself and so needs isnan().
    dialog->findChild<QDoubleSpinBox *>("spinCeiling")->setValue(-1.5);
    dialog->findChild<QCheckBox *>("chkCeiling")->setChecked(false);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toDouble(), -1.5);
    QVERIFY(std::isnan(changed.at(1).at(0).toDouble()));
    QVERIFY(std::isnan(dialog->truePeakCeiling()));
}

void TestDlgLoudness::table_sortsByNumberAndKeepsRowsApart()
{
    // -9 sorts above -26 by number (as text "-26" < "-9"); the curve and
    // the results stay with their own files.
    QVERIFY(testwav::writeSamples(path("quiet.wav"), sineAtRms(-26.0)));
    QVERIFY(testwav::writeSamples(path("loud.wav"), sineAtRms(-9.0)));
    QVERIFY(testwav::writeSamples(path("mid.wav"), sineAtRms(-12.0)));
    drop({path("quiet.wav"), path("loud.wav"), path("mid.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    auto *table = dialog->findChild<QTableView *>("tableView");
    // Sorted before the run, so the view order (loud, mid, quiet) differs from the order added
    // (quiet, loud, mid). A result stored by the wrong kind of row number would then land on
    // another file.
    table->sortByColumn(dlgLoudness::ColRms, Qt::DescendingOrder);
    QCOMPARE(rows(), QStringList({path("loud.wav"), path("mid.wav"), path("quiet.wav")}));
    runNormalize();
    for (int row = 0; row < 3; ++row) {
        const QFileInfo source(rows().at(row));
        const QString output = QDir::toNativeSeparators(source.absolutePath() + '/' + source.completeBaseName() + " -16 LUFS.wav");
        const QModelIndex result = dialog->findChild<QTableView *>("tableView")->model()->index(row, dlgLoudness::ColResult);
        QVERIFY2(result.data().toString().startsWith("OK: "), qPrintable(cells(row).join('|')));
        QVERIFY2(result.data(Qt::ToolTipRole).toString().startsWith(output + '\n'), qPrintable(result.data(Qt::ToolTipRole).toString()));
    }
}

void TestDlgLoudness::exportCsv_allFiguresOfAllFiles()
{
    // The comma in the name forces quotes around the path in the CSV; junk.wav goes in without
    // them.
    QVERIFY(testwav::writeSamples(path("a, b.wav"), sineAtRms(-26.0)));
    QFile junk(path("junk.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not audio");
    junk.close();
    drop({path("a, b.wav"), path("junk.wav")});
    runNormalize();
    const QString csv = path("figures.csv");
    QString error;
    QVERIFY(dialog->exportCsv(csv, error));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("file,integrated_lufs,range_lu,true_peak_dbtp,max_momentary_lufs,"
                                         "max_short_term_lufs,gain_db,limiting_db"));
    const Levels levels = measure(path("a, b.wav"));
    QVERIFY2(lines.at(1).startsWith("\"" + path("a, b.wav") + "\"," + QString::number(levels.lufs, 'f', 2) + ",0.00,"),
             qPrintable(lines.at(1)));
    // A plain split would cut the quoted path at its comma. Two past the last quote skips the
    // quote and the comma after it, which leaves seven figures: index 5 is the gain, index 6 the
    // limiting.
    const QStringList fields = lines.at(1).mid(lines.at(1).lastIndexOf('"') + 2).split(',');
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields.at(5).toDouble(), std::round((-16.0 - levels.lufs) * 100.0) / 100.0); // the gain applied
    QCOMPARE(fields.at(6), QStringLiteral("0.00"));                                        // no limiting
    // The path and seven empty fields: a file that failed keeps its line and the column count.
    QCOMPARE(lines.at(2), path("junk.wav") + ",,,,,,,");
    // A folder that cannot be written says why.
    QVERIFY(!dialog->exportCsv(path("no/such/figures.csv"), error));
    QVERIFY(!error.isEmpty());
}

void TestDlgLoudness::measuring_closeClearAndNormalizeRefusedUntilItEnds()
{
    // A measurement that cannot end until the test lets it: the meter waits
    // for data from a pipe that stays open.
    const QString pipe = path("waiting.wav");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Open for reading and writing, the test is itself a writer on the pipe. The meter's open then
    // finds a writer, and its reads wait for data instead of meeting the end of the file. On Linux
    // such an open does not block even with nobody at the other end.
    const int holder = ::open(QFile::encodeName(pipe).constData(), O_RDWR);
    QVERIFY(holder >= 0);
    QVERIFY(testwav::writeSamples(path("song.wav"), sineAtRms(-26.0)));
    drop({path("song.wav"), pipe});
    QVERIFY(QTest::qWaitFor([this] { return cells(0).at(dlgLoudness::ColResult) != QStringLiteral("Measuring…"); }, 30000));

    BoxAnswer answer;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(!dialog->close());
    QVERIFY(dialog->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnNormalize"), Qt::LeftButton);
    QCOMPARE(answer.boxes, QStringList(3, QStringLiteral("Processing: A file is still being measured")));
    QCOMPARE(rows().size(), 2);
    QVERIFY(!dialog->isNormalizing());
    QVERIFY(log().join(QString()).isEmpty());

    // End of the pipe: the measurement fails and everything is allowed again.
    ::close(holder);
    const QByteArray name = QFile::encodeName(pipe);
    QVERIFY(QTest::qWaitFor([&] {
        // Lets go of a meter that opened the pipe again right now.
        const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        return rowsMeasured();
    }, 30000));
    QVERIFY2(cells(1).at(dlgLoudness::ColResult).startsWith("Measurement failed: "), qPrintable(cells(1).join('|')));
    QVERIFY(dialog->close());
    QCOMPARE(answer.boxes.size(), 3);
}

void TestDlgLoudness::unreadableWav_reportedAndReleased()
{
    QFile junk(path("junk.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("RIFF but nothing else of a wave file");
    junk.close();
    BoxAnswer answer;
    drop({path("junk.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QCOMPARE(rows(), QStringList{path("junk.wav")});
    QCOMPARE(cells(0).at(dlgLoudness::ColResult), QStringLiteral("Measurement failed: Can't load file, error 3"));

    // With nothing to normalize the run still starts and ends by itself, leaving only its first
    // line in the log.
    runNormalize();
    QCOMPARE(log(), QStringList{"Encoding started..."});
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    QVERIFY(rows().isEmpty());
    QCOMPARE(log(), QStringList{"Encoding started..."}); // Clear keeps the run log
    dialog->show();
    QVERIFY(dialog->close());
    // A failed file counts as ended: neither Clear nor close() was refused for it.
    QVERIFY(answer.boxes.isEmpty());
}

QTEST_MAIN(TestDlgLoudness)
#include "tst_ui_dlgloudness.moc"
