/*
 * Turns dropped or chosen audio files into rows of MP3 encoders and starts them together on
 * request. Both ways of adding files end in addDroppedFile, which builds the encoder, gives it an
 * output name and hands it to the model, where it waits. The Encode button then walks the rows,
 * applies the bitrate, settles the final output name, reports it to the registrar and starts the
 * encoder. A timer refreshes the view twice a second, and each encoder's finish notice asks for
 * one refresh more.
 */
#include "ui/dlgencoder.h"
#include "ui_dlgencoder.h"

#include "audio/audiolib.h"
#include "ui/encoderitemmodel.h"
#include "ui/encoderrowdelegate.h"
#include "audio/mp3encoder.h"
#include "ui/uilog.h"
#include "app/ywutil.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

dlgEncoder::dlgEncoder(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::dlgEncoder>())
    , model(new EncoderItemModel(this))
    , timer(new QTimer(this))
{
    ui->setupUi(this);
    ui->listView->setModel(model);
    ui->listView->setItemDelegate(new EncoderRowDelegate(ui->listView));

    ui->lblEncoderInfo->setText(tr("MP3 encoder: %1").arg(encoderVersionText(audiolib::mp3EncoderVersion())));
    ui->listView->setHint(tr("Drop audio files here, or press \"Add files...\"."));
    ui->comboBox->setCurrentIndex(0);

    connect(timer, &QTimer::timeout, this, &dlgEncoder::tmr_UpdateView_Tick);
    timer->start(500);
    setAcceptDrops(true);
}

dlgEncoder::~dlgEncoder()
{
    timer->stop();
}

QString dlgEncoder::encoderVersionText(std::uint32_t version)
{
    // 0xMMmmAABB: LAME numbers its minor versions in decimal (3.99, 3.100).
    QString text = QStringLiteral("LAME %1.%2").arg(version >> 24).arg((version >> 16) & 0xff);
    if ((version >> 8) & 0xff)
        text += QStringLiteral(" alpha %1").arg((version >> 8) & 0xff);
    else if (version & 0xff)
        text += QStringLiteral(" beta %1").arg(version & 0xff);
    return text;
}

void dlgEncoder::on_btnAddFiles_clicked()
{
    const QStringList files = chooseFiles(ywutil::startFolderFor(m_lastFolder));
    for (const QString &file : files)
        addDroppedFile(QDir::toNativeSeparators(file));
    // A cancelled chooser returns no files and leaves the remembered folder alone.
    if (!files.isEmpty())
        m_lastFolder = QFileInfo(files.constFirst()).absolutePath();
}

QStringList dlgEncoder::chooseFiles(const QString &startFolder)
{
    return QFileDialog::getOpenFileNames(
        this, tr("Add files"), startFolder,
        tr("Audio files (*.wav *.mp3 *.flac *.ogg *.aif *.aiff *.WAV *.MP3 *.FLAC *.OGG *.AIF *.AIFF);;"
                       "All files (*)"));
}

void dlgEncoder::presetBitrate(const QString &bitrate)
{
    const int index = ui->comboBox->findText(bitrate);
    if (index >= 0)
        ui->comboBox->setCurrentIndex(index);
}

void dlgEncoder::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void dlgEncoder::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void dlgEncoder::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        // A URL that is not a local file, such as a web link, has an empty local path and is
        // passed over.
        if (!path.isEmpty())
            addDroppedFile(path);
    }
    event->acceptProposedAction();
}

// Only prepares the row; nothing is encoded until the Encode button starts it.
void dlgEncoder::addDroppedFile(const QString &path)
{
    auto encoder = std::make_unique<mp3Encoder>();
    encoder->setInput(path);

    const QFileInfo info(path);
    // A free name: a dropped MP3 would otherwise be its own output.
    const QString output = QDir::toNativeSeparators(
        ywutil::uniqueFileName(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".mp3")));
    qCDebug(lcUi) << "Encoder output: " << output;
    encoder->setOutput(output);
    // A row shows its end at once; the timer is for the progress between.
    encoder->setFinishedNotice([list = model] {
        // Queued with the model as its context, so the refresh runs in the model's thread and is
        // dropped if the model is gone by then.
        QMetaObject::invokeMethod(list, [list] { list->refresh(); }, Qt::QueuedConnection);
    });

    model->appendEncoder(std::move(encoder));
    qCDebug(lcUi) << "Dropped file:" << path;
}

void dlgEncoder::on_btnEncode_clicked()
{
    // The bitrate text goes straight into the option: "320" becomes "-b320".
    const QString options = QStringLiteral("-b") + ui->comboBox->currentText();
    for (int row = 0; row < model->rowCount(); ++row) {
        audioEncoderParent *encoder = model->encoderAt(row);
        if (!encoder)
            continue;
        encoder->setSettings(options);
        // Rows that share a base name, or a file that appeared since the
        // drop, would write over each other: an encoder about to begin gets
        // a free name again. Started encoders create their file at once, so
        // the next row sees it.
        auto *mp3 = dynamic_cast<mp3Encoder *>(encoder);
        // a.wav and a.flac dropped together both get a.mp3, as neither output exists yet. Once the
        // first has started and made a.mp3, the second is moved to "a (1).mp3" here.
        if (mp3 && mp3->encoderState() == mp3Encoder::Waiting && QFileInfo::exists(mp3->outputPath())) {
            const QString output = ywutil::uniqueFileName(mp3->outputPath());
            // With no free name the row is left waiting, and the next press tries it again.
            if (output.isEmpty())
                continue;
            mp3->setOutput(output);
        }
        // Must stay between the last name change and start(), so that the registered path is the
        // one written.
        if (m_registerOutput && mp3 && mp3->encoderState() == mp3Encoder::Waiting)
            m_registerOutput(mp3->outputPath());
        // An encoder that was started before refuses, so only new rows begin.
        encoder->start();
    }
    tmr_UpdateView_Tick();
}

void dlgEncoder::tmr_UpdateView_Tick()
{
    model->refresh();
}
