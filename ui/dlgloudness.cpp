#include "dlgloudness.h"
#include "ui_dlgloudness.h"

#include "audiolib.h"
#include "backgroundmeter.h"
#include "gainwriter.h"
#include "normalization.h"
#include "uilog.h"
#include "ywutil.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Files below this integrated loudness are silence (or nearly): no gain
// would make sense, whatever the target's unit.
constexpr double kSilenceLufs = -70.0;

// Measurements that run at once; more would only make the files compete
// for the disk.
int measurementSlots()
{
    return std::max(2, QThread::idealThreadCount());
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

dlgLoudness::dlgLoudness(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::dlgLoudness>())
    , measureTimer(new QTimer(this))
    , model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    ui->listView->setModel(model);
    setAcceptDrops(true);
    connect(measureTimer, &QTimer::timeout, this, &dlgLoudness::refreshMeasurements);
    measureTimer->start(1000);
}

dlgLoudness::~dlgLoudness()
{
    measureTimer->stop();
    if (normalizeTimer)
        normalizeTimer->stop();
}

void dlgLoudness::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void dlgLoudness::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void dlgLoudness::dropEvent(QDropEvent *event)
{
    if (normalizing) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty() || QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
            continue;
        add_filePath(path);
        qCDebug(lcUi) << "Dropped file:" << path;
    }
    event->acceptProposedAction();
}

void dlgLoudness::add_filePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    MeasuredFile file;
    file.meter = std::make_unique<BackgroundMeter>(native);
    meters.push_back(std::move(file));
    model->appendRow(new QStandardItem(native));
    startWaitingMeasurements();
}

void dlgLoudness::startWaitingMeasurements()
{
    int running = 0;
    for (const MeasuredFile &file : meters)
        running += file.meter->hasStarted() && !file.meter->isFinished();
    for (MeasuredFile &file : meters) {
        if (running >= measurementSlots())
            break;
        if (!file.meter->hasStarted() && file.meter->start())
            ++running;
    }
}

void dlgLoudness::refreshMeasurements()
{
    for (std::size_t row = 0; row < meters.size(); ++row) {
        MeasuredFile &file = meters[row];
        if (file.shown || !file.meter->isFinished())
            continue;
        const BackgroundMeter &meter = *file.meter;
        QString text = meter.path();
        if (meter.isMeasured()) {
            qCDebug(lcUi) << meter.path() << meter.dbRms() << " dB RMS" << meter.lufs() << "LUFS";
            text += QStringLiteral(" | RMS: ") + oneDecimal(meter.dbRms()) + QStringLiteral(" dB | LUFS: ")
                    + oneDecimal(meter.lufs()) + QStringLiteral(" | Peak: ")
                    + oneDecimal(20.0 * std::log10(meter.peak())) + QStringLiteral(" dBFS");
        } else {
            qCWarning(lcUi).noquote() << "Loudness measurement failed for" << meter.path() << meter.errorText();
            text += QStringLiteral(" | Measurement failed: ") + meter.errorText();
        }
        if (QStandardItem *item = model->item(int(row)))
            item->setText(text);
        file.shown = true;
    }
    startWaitingMeasurements();
}

bool dlgLoudness::stillMeasuring(bool warn)
{
    const bool measuring = std::any_of(meters.begin(), meters.end(),
                                       [](const MeasuredFile &file) { return !file.meter->isFinished(); });
    if (measuring && warn)
        QMessageBox::warning(this, QStringLiteral("Processing"), QStringLiteral("A file is still being measured"),
                             QMessageBox::Ok);
    return measuring;
}

void dlgLoudness::on_btnNormalize_clicked()
{
    if (normalizing)
        return;
    const QRadioButton *const order[] = {ui->radioButton_5, ui->radioButton_6, ui->radioButton_4,
                                         ui->radioButton_3, ui->radioButton,   ui->radioButton_2};
    const auto selected = std::find_if(std::begin(order), std::end(order),
                                       [](const QRadioButton *button) { return button->isChecked(); });
    if (selected == std::end(order))
        return;
    const QString choice = (*selected)->text();
    qCDebug(lcUi) << choice;

    QString value = choice.toLower().trimmed();
    QString unit;
    if (value.endsWith(QLatin1String("db"))) {
        unit = QStringLiteral("db");
        value.chop(2);
    } else if (value.endsWith(QLatin1String("lufs"))) {
        unit = QStringLiteral("lufs");
        value.chop(4);
    }
    bool ok = false;
    const float target = value.trimmed().toFloat(&ok);
    if (!ok) {
        qCDebug(lcUi) << "Invalid parameter";
        return;
    }
    qCDebug(lcUi) << "Valid parameter:" << target << unit;
    normalize(target, unit);
}

void dlgLoudness::normalize(float target, const QString &unit)
{
    if (normalizing || stillMeasuring(true))
        return;
    normalizing = true;
    writers.clear(); // left from an earlier run; a writer stops when deleted

    const bool lufs = unit == QLatin1String("lufs");
    const QString label = lufs ? unit.toUpper() : QStringLiteral("dB RMS");
    for (const MeasuredFile &file : meters) {
        const BackgroundMeter &meter = *file.meter;
        // The loudness decides for both units: a silent file stays as it is.
        if (!meter.isMeasured() || !(meter.lufs() > kSilenceLufs))
            continue;
        const QFileInfo info(meter.path());
        PlannedWrite write;
        write.output = QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                                                + QLatin1Char(' ') + QString::number(double(target), 'g', 6)
                                                + QLatin1Char(' ') + label + QStringLiteral(".wav"));
        const float gain = normalization::gainFor(target, lufs ? meter.lufs() : meter.dbRms());
        if (lufs)
            qCDebug(lcUi) << "Gain for " << meter.path() << gain;
        write.clipDb = normalization::clipExcessDb(gain, meter.peak());
        write.writer = std::make_unique<GainWriter>();
        write.writer->setInput(meter.path().toStdString());
        write.writer->setGain(gain);
        writers.push_back(std::move(write));
    }

    ui->txtEncoded->setPlainText(QStringLiteral("Encoding started..."));
    normalizeTimer = new QTimer(this);
    connect(normalizeTimer, &QTimer::timeout, this, &dlgLoudness::normalizeTick);
    normalizeTimer->start(200);
}

void dlgLoudness::normalizeTick()
{
    if (writers.empty()) {
        normalizing = false;
        normalizeTimer->stop();
        normalizeTimer->deleteLater();
        normalizeTimer = nullptr;
        return;
    }
    PlannedWrite &write = writers.front();
    if (!write.started) {
        write.started = true;
        if (!startWriter(write))
            writers.erase(writers.begin());
        return;
    }
    if (!write.writer->isFinished())
        return;
    write.writer->stop();
    appendLog(write.writer->succeeded() ? QStringLiteral(" OK") : QStringLiteral(" failed: writing the file failed"));
    writers.erase(writers.begin());
}

// Logs "path... " for a writer that began, or "path... failed: <reason>".
bool dlgLoudness::startWriter(PlannedWrite &write)
{
    // Taken now, not when the run was planned: an earlier file of this run,
    // or anybody else, may have taken the name meanwhile.
    const QString output = ywutil::uniqueFileName(write.output, true);
    if (output.isEmpty()) {
        appendLog(write.output + QStringLiteral("... failed: no free file name"));
        return false;
    }
    // Before this thread returns to the event loop, where a folder scan may
    // meet the empty file that holds the name.
    if (m_registerOutput)
        m_registerOutput(output);
    write.writer->setOutput(output.toStdString());
    if (!write.writer->start()) {
        QFile::remove(output); // the empty file that held the name
        const int code = write.writer->errorCode();
        appendLog(output + QStringLiteral("... failed: ") + QString::fromUtf8(audiolib::errorText(code))
                  + QStringLiteral(" (error ") + QString::number(code) + QLatin1Char(')'));
        return false;
    }
    QString line = output + QStringLiteral("... ");
    if (write.clipDb > 0.0)
        line += QStringLiteral("would clip by ") + oneDecimal(write.clipDb) + QStringLiteral(" dB");
    appendLog(line);
    return true;
}

// A new paragraph of plain text: a file name is never read as markup.
void dlgLoudness::appendLog(const QString &text)
{
    QTextCursor cursor(ui->txtEncoded->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(text);
}

void dlgLoudness::on_btnClear_clicked()
{
    if (normalizing || stillMeasuring(true))
        return;
    while (!meters.empty())
        meters.pop_back();
    model->clear();
}

void dlgLoudness::closeEvent(QCloseEvent *event)
{
    if (normalizing) {
        QMessageBox::information(this, QStringLiteral("Processing"), QStringLiteral("Audio files are being normalized"),
                                 QMessageBox::Ok);
        event->ignore();
        return;
    }
    if (stillMeasuring(true)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
