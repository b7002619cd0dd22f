/*
 * Drives the MP3 encoder dialog as a user would, with drag and drop events and button clicks, and
 * checks its rows, its settings and the files on disk. A fresh temporary folder and dialog are
 * made before each test function, so rows count from 0 and output names are free. A typical test
 * writes its inputs with testwav, drops them, clicks Encode and lets the event loop turn until the
 * row texts tell the outcome. What the rows show is then held against the mp3Encoder behind them
 * and the MP3 files written next to the inputs.
 */
#include "audio/audiolib.h"
#include "ui/dlgencoder.h"
#include "ui/encoderitemmodel.h"
#include "ui/hintlistview.h"
#include "audio/mp3encoder.h"
#include "testwav.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Qt Test runs the slots in the order of declaration and calls init() before each of them. A slot
// ending in _data only fills the table of rows for the slot of the same name without that ending.
class TestDlgEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void form_textsAndVersion();
    void versionText_data();
    void versionText();
    void addFiles_rowsAsForADrop();
    void buttonBox_acceptsAndRejects();
    void presetBitrate();
    void drop_everyLocalUrlGetsARow();
    void encode_startsOnlyNewRowsWithChosenBitrate();
    void droppedMp3_getsFreeNameAndIsNeverTouched();
    void sameBaseName_getsTwoOutputs();
    void unusableInput_rowFailsWithReasonAndOthersGoOn_data();
    void unusableInput_rowFailsWithReasonAndOthersGoOn();
    void encode_outputRegisteredBeforeItAppears();

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir->filePath(name)); }
    static void drop(QWidget *target, const QList<QUrl> &urls);
    QStringList rowTexts() const;
    mp3Encoder *encoderAt(int row) const
    {
        return dynamic_cast<mp3Encoder *>(dialog->encoderModel()->encoderAt(row));
    }
    bool allFinished() const;
    static QByteArray md5(const QString &file);

    // Declared before dialog, so on destruction the dialog goes first and its folder after it. In
    // init() the folder is replaced while the last dialog still exists, so a test that starts
    // encoders waits for their end before it returns.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<dlgEncoder> dialog;
};

void TestDlgEncoder::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    dialog = std::make_unique<dlgEncoder>();
}

// sendEvent() delivers at once, so the new rows exist when this returns. The enter comes first
// because Qt gives a drop only to a widget that accepted the enter. Both events point to mime,
// which must outlive them. A failed check leaves only this helper, not the calling test.
void TestDlgEncoder::drop(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    QVERIFY(event.isAccepted());
}

// A fresh copy in model order. The texts read as encoder, output name and state, such as "MP3:
// d.mp3: Waiting", and are only as new as the dialog's last refresh.
QStringList TestDlgEncoder::rowTexts() const
{
    QStringList texts;
    for (int row = 0; row < dialog->encoderModel()->rowCount(); ++row)
        texts.append(dialog->encoderModel()->item(row)->text());
    return texts;
}

// True for an empty list too, so a test must drop its files before it waits on this. A row that
// failed does not end in ": Finished", so a wait with such a row runs to its timeout.
bool TestDlgEncoder::allFinished() const
{
    for (const QString &text : rowTexts())
        if (!text.endsWith(QLatin1String(": Finished")))
            return false;
    return true;
}

// Empty when the file cannot be opened, which no real digest is. Two missing files would therefore
// compare equal.
QByteArray TestDlgEncoder::md5(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

void TestDlgEncoder::form_textsAndVersion()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("MP3 Encoder"));
    QCOMPARE(dialog->size(), QSize(400, 300));
    QVERIFY(dialog->acceptDrops());
    QVERIFY(!dialog->isModal());

    auto *list = dialog->findChild<QListView *>("listView");
    QVERIFY(list);
    QCOMPARE(list->model(), dialog->encoderModel());
    QCOMPARE(dialog->findChild<QPushButton *>("btnEncode")->text(), QStringLiteral("Encode"));
    QCOMPARE(dialog->findChild<QLabel *>("label")->text(), QStringLiteral("BitRate"));
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    QCOMPARE(items, QStringList({"96", "128", "160", "192", "256", "320"}));
    QCOMPARE(combo->currentText(), QStringLiteral("96"));

    const QString info = dialog->findChild<QLabel *>("lblEncoderInfo")->text();
    // Anchored at the start only, so a suffix such as " beta 5" may follow the number. The next
    // check ties the label to the library in use, whichever release that is.
    QVERIFY2(QRegularExpression("^MP3 encoder: LAME [0-9]+\\.[0-9]+").match(info).hasMatch(), qPrintable(info));
    QCOMPARE(info, "MP3 encoder: " + dlgEncoder::encoderVersionText(audiolib::mp3EncoderVersion()));
    QCOMPARE(dialog->findChild<QPushButton *>("btnAddFiles")->text(), QStringLiteral("&Add files..."));
    // The empty list says what to do.
    QCOMPARE(dialog->findChild<HintListView *>("listView")->hint(),
             QStringLiteral("Drop audio files here, or press \"Add files...\"."));
}

// From the top, the bytes of the number are major, minor, alpha and beta: 0x03640200 gives 3, 0x64
// = 100 and alpha 2, and 0x03630005 gives 3, 0x63 = 99 and beta 5. A zero alpha or beta adds no
// word. The u suffix keeps the literals of the column's type, which Qt Test checks.
void TestDlgEncoder::versionText_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("3.100") << 0x03640000u << "LAME 3.100";
    QTest::newRow("3.99") << 0x03630000u << "LAME 3.99";
    QTest::newRow("alpha") << 0x03640200u << "LAME 3.100 alpha 2";
    QTest::newRow("beta") << 0x03630005u << "LAME 3.99 beta 5";
}

void TestDlgEncoder::versionText()
{
    QFETCH(uint, version);
    QFETCH(QString, text);
    QCOMPARE(dlgEncoder::encoderVersionText(version), text);
}

void TestDlgEncoder::addFiles_rowsAsForADrop()
{
    // Replaces the virtual chooseFiles(), so btnAddFiles runs its full path without a file dialog
    // that would wait for a user. The first call starts in the home folder, the next in the folder
    // of the last pick, and an empty answer stands for Cancel.
    struct Scripted : dlgEncoder
    {
        QStringList answer;
        QStringList startFolders;
        QStringList chooseFiles(const QString &startFolder) override
        {
            startFolders << startFolder;
            return answer;
        }
    } tool;
    const QString take = path(QStringLiteral("take.1.wav"));
    QVERIFY(testwav::write(take, 1));
    tool.answer = {dir->filePath(QStringLiteral("take.1.wav"))};
    tool.findChild<QPushButton *>("btnAddFiles")->click();
    tool.answer.clear();
    tool.findChild<QPushButton *>("btnAddFiles")->click(); // cancelled: nothing more
    QCOMPARE(tool.startFolders, (QStringList{QDir::toNativeSeparators(QDir::homePath()),
                                             QDir::toNativeSeparators(dir->path())}));
    QCOMPARE(tool.encoderModel()->rowCount(), 1);
    auto *encoder = dynamic_cast<mp3Encoder *>(tool.encoderModel()->encoderAt(0));
    QVERIFY(encoder);
    // Only the last suffix is replaced: take.1.wav becomes take.1.mp3, not take.mp3.
    QCOMPARE(encoder->outputPath(), path(QStringLiteral("take.1.mp3")));
}

// Cancel is tried after OK because Rejected is 0, the result a new dialog has anyway. Coming from
// Accepted, the value has to change.
void TestDlgEncoder::buttonBox_acceptsAndRejects()
{
    auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(box);
    QCOMPARE(box->orientation(), Qt::Horizontal);
    dialog->show();
    box->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
    dialog->show();
    box->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestDlgEncoder::presetBitrate()
{
    auto *combo = dialog->findChild<QComboBox *>("comboBox");
    dialog->presetBitrate(QStringLiteral("256"));
    QCOMPARE(combo->currentText(), QStringLiteral("256"));
    // A rate that is not in the list leaves the choice as it was instead of clearing it.
    dialog->presetBitrate(QStringLiteral("100"));
    QCOMPARE(combo->currentText(), QStringLiteral("256"));
}

void TestDlgEncoder::drop_everyLocalUrlGetsARow()
{
    QVERIFY(testwav::write(path("take.1.wav"), 1));
    QVERIFY(testwav::write(path("notes.txt"), 1)); // no filter by suffix
    // Three URLs make two rows, in the order dropped: the remote one is left out without the whole
    // drop being refused.
    drop(dialog.get(), {QUrl::fromLocalFile(path("take.1.wav")), QUrl::fromLocalFile(path("notes.txt")),
                        QUrl(QStringLiteral("https://example.invalid/remote.wav"))});
    QCOMPARE(rowTexts(), QStringList({"MP3: take.1.mp3: Waiting", "MP3: notes.mp3: Waiting"}));
    QCOMPARE(encoderAt(0)->inputPath(), path("take.1.wav"));
    QCOMPARE(encoderAt(0)->outputPath(), path("take.1.mp3"));
    QVERIFY(!QFile::exists(path("take.1.mp3"))); // nothing is written before Encode
}

void TestDlgEncoder::encode_startsOnlyNewRowsWithChosenBitrate()
{
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        QVERIFY(testwav::write(path(name), 2));
    drop(dialog.get(), {QUrl::fromLocalFile(path("a.wav")), QUrl::fromLocalFile(path("b.wav")),
                        QUrl::fromLocalFile(path("c.wav"))});
    dialog->presetBitrate(QStringLiteral("256"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(encoderAt(row)->settings(), QStringLiteral("-b256"));
        QVERIFY(encoderAt(row)->encoderState() != mp3Encoder::Waiting);
    }
    // The 500 ms refresh brings every row to Finished.
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    const QByteArray first = md5(path("a.mp3"));
    QVERIFY(!first.isEmpty());

    // Each row's bar: full once finished, empty while it waits.
    EncoderItemModel *rows = dialog->encoderModel();
    for (int row = 0; row < 3; ++row)
        QCOMPARE(rows->item(row)->data(EncoderItemModel::ProgressRole), QVariant(1000));
    drop(dialog.get(), {QUrl::fromLocalFile(path("d.wav"))});
    QCOMPARE(rowTexts().last(), QStringLiteral("MP3: d.mp3: Waiting"));
    // Refreshes by hand, so the bar is checked after a refresh and not in its state from the drop.
    dialog->tmr_UpdateView_Tick();
    QCOMPARE(rows->item(3)->data(EncoderItemModel::ProgressRole), QVariant(0));
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    QCOMPARE(md5(path("a.mp3")), first); // not encoded again
    QVERIFY(QFileInfo(path("d.mp3")).size() > 0);
    // Four inputs, four outputs: a second run of a row under a free name, such as a (1).mp3, would
    // make a fifth.
    QCOMPARE(QDir(dir->path()).entryList({"*.mp3"}).size(), 4);
}

void TestDlgEncoder::droppedMp3_getsFreeNameAndIsNeverTouched()
{
    QVERIFY(testwav::write(path("voice.wav"), 1));
    drop(dialog.get(), {QUrl::fromLocalFile(path("voice.wav"))});
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    const QByteArray source = md5(path("voice.mp3"));

    auto second = std::make_unique<dlgEncoder>();
    dialog.swap(second);
    drop(dialog.get(), {QUrl::fromLocalFile(path("voice.mp3"))});
    // Swapping the suffix of voice.mp3 gives voice.mp3 again, the input itself, so the name moves
    // on to the first free number, and does so at the drop, before Encode.
    QCOMPARE(encoderAt(0)->outputPath(), path("voice (1).mp3"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    QCOMPARE(md5(path("voice.mp3")), source);
    QVERIFY(QFileInfo(path("voice (1).mp3")).size() > 0);
}

void TestDlgEncoder::encode_outputRegisteredBeforeItAppears()
{
    // So that a watched folder holding the MP3 never submits it.
    QStringList registered;
    bool existedThen = false;
    // Holds references to locals of this test, while the dialog lives until the next init(), so no
    // encoder may be started after the test returns. existedThen stays true once a single output
    // was there too early.
    dialog->setOutputRegistrar([&](const QString &output) {
        registered << output;
        existedThen = existedThen || QFileInfo::exists(output);
    });
    QVERIFY(testwav::write(path("take.wav"), 1));
    drop(dialog.get(), {QUrl::fromLocalFile(path("take.wav"))});
    QVERIFY(registered.isEmpty()); // nothing is written before Encode
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    // Checked with no wait after the click: the registrar is called within the click itself.
    QCOMPARE(registered, QStringList{path("take.mp3")});
    QVERIFY(!existedThen);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    // An encoder already done is not started, nor registered, again.
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    QCOMPARE(registered.size(), 1);
}

void TestDlgEncoder::sameBaseName_getsTwoOutputs()
{
    QVERIFY(testwav::write(path("song.wav"), 1));
    drop(dialog.get(), {QUrl::fromLocalFile(path("song.wav"))});
    // song.mp3 is not on disk at the second drop, since a drop writes nothing, so looking for
    // existing files then would not tell the two outputs apart.
    drop(dialog.get(), {QUrl::fromLocalFile(path("song.wav"))});
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    QCOMPARE(encoderAt(0)->outputPath(), path("song.mp3"));
    QCOMPARE(encoderAt(1)->outputPath(), path("song (1).mp3"));
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 30000);
    QCOMPARE(md5(path("song.mp3")), md5(path("song (1).mp3")));
}

void TestDlgEncoder::unusableInput_rowFailsWithReasonAndOthersGoOn_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty file") << QByteArray("empty") << QStringLiteral("not an audio file the encoder reads");
    QTest::newRow("text") << QByteArray("text") << QStringLiteral("not an audio file the encoder reads");
    QTest::newRow("header only") << QByteArray("header") << QStringLiteral("the file holds no audio");
    QTest::newRow("5.1") << QByteArray("6ch") << QStringLiteral("6 channels (MP3 takes 1 or 2)");
}

void TestDlgEncoder::unusableInput_rowFailsWithReasonAndOthersGoOn()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, reason);
    const QString bad = path(QStringLiteral("bad.wav"));
    if (kind == "empty" || kind == "text") {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "text")
            file.write("these are notes, not audio\n");
    } else if (kind == "header") {
        QVERIFY(testwav::writeSamples(bad, {}, 2));
    } else {
        QVERIFY(testwav::write(bad, 0.2, 6));
    }
    QVERIFY(testwav::write(path("good.wav"), 0.5));
    drop(dialog.get(), {QUrl::fromLocalFile(bad), QUrl::fromLocalFile(path("good.wav"))});
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);

    // value(0) gives an empty string while there is no row, so polling cannot read past the list.
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts().value(0), QStringLiteral("MP3: bad.mp3: Failed: ") + reason, 10000);
    // Cut at the list's edge, whole in the tooltip.
    QCOMPARE(dialog->encoderModel()->item(0)->toolTip(), rowTexts().value(0));
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts().value(1), QStringLiteral("MP3: good.mp3: Finished"), 30000);
    QVERIFY(!QFile::exists(path("bad.mp3")));
    QVERIFY(QFileInfo(path("good.mp3")).size() > 0);
    // A failed row is not tried again, and the list can drop it.
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnEncode"), Qt::LeftButton);
    QCOMPARE(encoderAt(0)->encoderState(), mp3Encoder::Failed);
    // Failed rows are removed along with finished ones: bad.wav and good.wav make 2.
    QCOMPARE(dialog->encoderModel()->removeFinished(), 2);
}

// Makes the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class lives in this source file and not in a header.
QTEST_MAIN(TestDlgEncoder)
#include "tst_ui_dlgencoder.moc"
