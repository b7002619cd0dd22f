#include "dlgloudness.h"
#include "loudnessmeter.h"
#include "normalization.h"
#include "testwav.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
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
    QStringList boxes;

private:
    QTimer m_poll;
};

struct Levels
{
    double dbRms;
    double lufs;
    double peak;
};

Levels measure(const QString &path)
{
    LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
    meter.integratedLoudness();
    return {meter.dbRms(), meter.lufs(), meter.peak()};
}

// A sine whose RMS level is `db` dB.
std::vector<float> sineAtRms(double db, double seconds = 3.0)
{
    return testwav::sine(seconds, std::sqrt(2.0) * std::pow(10.0, db / 20.0));
}

} // namespace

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

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir->filePath(name)); }
    void drop(const QStringList &paths);
    QStringList rows() const;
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

void TestDlgLoudness::cleanup()
{
    dialog.reset();
}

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

QStringList TestDlgLoudness::rows() const
{
    QStringList texts;
    const QAbstractItemModel *model = dialog->findChild<QListView *>("listView")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data().toString();
    return texts;
}

QStringList TestDlgLoudness::log() const
{
    return dialog->findChild<QTextEdit *>("txtEncoded")->toPlainText().split(QLatin1Char('\n'));
}

bool TestDlgLoudness::rowsMeasured() const
{
    for (const QString &row : rows())
        if (!row.contains(QLatin1String(" | ")))
            return false;
    return true;
}

void TestDlgLoudness::choose(const char *radio)
{
    dialog->findChild<QRadioButton *>(radio)->setChecked(true);
}

void TestDlgLoudness::runNormalize()
{
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnNormalize"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([this] { return !dialog->isNormalizing(); }, 30000));
}

void TestDlgLoudness::form_objectsTextsAndTargets()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Loudness normalization"));
    QCOMPARE(dialog->size(), QSize(468, 408));
    QVERIFY(dialog->acceptDrops());
    QVERIFY(!dialog->isModal());

    auto *log = dialog->findChild<QTextEdit *>("txtEncoded");
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->placeholderText(), QStringLiteral("Normalized files"));
    QCOMPARE(log->minimumHeight(), 60);
    QCOMPARE(log->maximumHeight(), 80);
    QCOMPARE(dialog->findChild<QLabel *>("label")->text(), QStringLiteral("TextLabel"));
    QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(), QStringLiteral("Loudness"));
    QCOMPARE(dialog->findChild<QLabel *>("label_3")->text(), QStringLiteral("RMS"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnClear")->text(), QStringLiteral("Clear"));
    QCOMPARE(dialog->findChild<QPushButton *>("btnNormalize")->text(), QStringLiteral("Normalize"));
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

    dialog->show();
    box->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
}

void TestDlgLoudness::drop_onlyWavFilesAnyLetterCase()
{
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
    QTest::qWait(1100); // one more refresh must leave the rows alone

    const Levels levels = measure(song);
    const QString expected = song + QStringLiteral(" | RMS: -26.0 dB | LUFS: %1 | Peak: %2 dBFS")
                                        .arg(levels.lufs, 0, 'f', 1)
                                        .arg(20.0 * std::log10(levels.peak), 0, 'f', 1);
    QCOMPARE(rows(), QStringList({expected, expected}));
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
    drop({path("silent.wav"), path("junk.wav"), path("song.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QVERIFY2(rows().at(0).contains(QLatin1String("LUFS: -inf")), qPrintable(rows().at(0)));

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
    QTest::mouseClick(button, Qt::LeftButton);
    drop({path("late.wav")});
    QCOMPARE(rows().size(), 1);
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
    QVERIFY(QFile::remove(path("gone.wav")));
    runNormalize();
    QCOMPARE(log(), QStringList({"Encoding started...",
                                 path("gone -16 LUFS.wav") + "... failed: the file cannot be opened (error 2)",
                                 path("song -16 LUFS.wav") + "... ", " OK"}));
    QVERIFY(!QFile::exists(path("gone -16 LUFS.wav")));
}

void TestDlgLoudness::normalize_clipWarningOnlyWhenPeakWouldPassFullScale()
{
    // RMS -24 dB with one sample at -1 dBFS: +6 dB to -18 dB RMS clips it
    // by about 5 dB. The loud file goes down and stays clean.
    std::vector<float> spiky = sineAtRms(-24.0);
    spiky[48000 + 123] = float(std::pow(10.0, -1.0 / 20.0));
    QVERIFY(testwav::writeSamples(path("spiky.wav"), spiky));
    QVERIFY(testwav::writeSamples(path("loud.wav"), sineAtRms(-9.0)));
    drop({path("spiky.wav"), path("loud.wav")});
    QVERIFY(QTest::qWaitFor([this] { return rowsMeasured(); }, 30000));
    QVERIFY2(rows().at(0).endsWith(QLatin1String(" | Peak: -1.0 dBFS")), qPrintable(rows().at(0)));

    const Levels spikyLevels = measure(path("spiky.wav"));
    const double excess = normalization::clipExcessDb(normalization::gainFor(-18.0f, spikyLevels.dbRms), spikyLevels.peak);
    QVERIFY2(std::abs(excess - 5.0) < 0.1, qPrintable(QString::number(excess)));

    choose("radioButton_4"); // -18 dB
    runNormalize();
    QCOMPARE(log(), QStringList({"Encoding started...",
                                 path("spiky -18 dB RMS.wav") + "... would clip by " + QString::number(excess, 'f', 1) + " dB",
                                 " OK", path("loud -18 dB RMS.wav") + "... ", " OK"}));
}

void TestDlgLoudness::measuring_closeClearAndNormalizeRefusedUntilItEnds()
{
    // A measurement that cannot end until the test lets it: the meter waits
    // for data from a pipe that stays open.
    const QString pipe = path("waiting.wav");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int holder = ::open(QFile::encodeName(pipe).constData(), O_RDWR);
    QVERIFY(holder >= 0);
    QVERIFY(testwav::writeSamples(path("song.wav"), sineAtRms(-26.0)));
    drop({path("song.wav"), pipe});
    QVERIFY(QTest::qWaitFor([this] { return rows().at(0).contains(QLatin1String(" | ")); }, 30000));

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
    QVERIFY2(rows().at(1).startsWith(pipe + " | Measurement failed: "), qPrintable(rows().at(1)));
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
    QCOMPARE(rows(), QStringList{path("junk.wav") + " | Measurement failed: Can't load file, error 3"});

    runNormalize();
    QCOMPARE(log(), QStringList{"Encoding started..."});
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    QVERIFY(rows().isEmpty());
    QCOMPARE(log(), QStringList{"Encoding started..."}); // Clear keeps the run log
    dialog->show();
    QVERIFY(dialog->close());
    QVERIFY(answer.boxes.isEmpty());
}

QTEST_MAIN(TestDlgLoudness)
#include "tst_ui_dlgloudness.moc"
