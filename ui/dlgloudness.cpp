/*
 * Measures the loudness of WAV files and writes copies of them brought to a chosen level. Each
 * file is one element of meters and one row of the source model at the same index, and this match
 * must hold because results are stored by row number. Meters run in the background a few at a
 * time, and their finish notices queue refreshMeasurements, which fills the cells and starts
 * waiting ones. A normalizing run is planned by normalize and worked off one file at a time by
 * normalizeTick. While it lasts, adding by hand, clearing and closing are refused.
 */
#include "ui/dlgloudness.h"
#include "ui_dlgloudness.h"

#include "audio/audiolib.h"
#include "audio/backgroundmeter.h"
#include "app/backgroundtask.h"
#include "audio/postprocessing.h"
#include "ui/uilog.h"
#include "app/ywutil.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Files below this integrated loudness are silence (or nearly): no gain
// would make sense, whatever the target's unit.
constexpr double kSilenceLufs = -70.0;

// The numbers the table sorts by, beside the texts it shows.
constexpr int kSortRole = Qt::UserRole + 1;

// Measurements that run at once; more would only make the files compete
// for the disk.
int measurementSlots()
{
    // One core still gives 2 slots, eight give 8.
    return std::max(2, QThread::idealThreadCount());
}

QString oneDecimal(double value)
{
    return std::isfinite(value) ? QString::number(value, 'f', 1)
                                : (value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf"));
}

double dbOf(double linear)
{
    // A factor of 1 gives 0 dB, 2 gives about 6.02 and 0.5 about -6.02. Zero has no logarithm, so
    // it becomes minus infinity, which oneDecimal shows as "-inf".
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

// A CSV field: numbers as they are (a point, whatever the locale), text
// quoted where it must be.
QString csvText(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too. The name a "b",c.wav becomes "a ""b"",c.wav".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvNumber(double value)
{
    // An infinite or undefined figure leaves the field empty, so a numeric column holds nothing
    // but numbers.
    return std::isfinite(value) ? QString::number(value, 'f', 2) : QString();
}

} // namespace

dlgLoudness::dlgLoudness(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::dlgLoudness>())
    , model(new QStandardItemModel(0, ColumnCount, this))
    , m_sorted(new QSortFilterProxyModel(this))
{
    ui->setupUi(this);
    // Two lines a heading, so the figures' columns stay narrow.
    model->setHorizontalHeaderLabels({tr("File"), tr("Integrated\n(LUFS)"),
                                      tr("Range\n(LU)"), tr("True peak\n(dBTP)"),
                                      tr("RMS\n(dB)"), tr("Gain\n(dB)"),
                                      tr("Result")});
    // Sorting happens in the proxy alone. The source model keeps its order, and with it the match
    // between its rows and meters.
    m_sorted->setSourceModel(model);
    m_sorted->setSortRole(kSortRole);
    ui->tableView->setModel(m_sorted);
    ui->tableView->sortByColumn(-1, Qt::AscendingOrder); // drop order until the user sorts
    ui->tableView->verticalHeader()->hide();
    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Comes after the call for all columns, which would otherwise set this one back.
    header->setSectionResizeMode(ColResult, QHeaderView::Stretch);
    // One line per file: a long name or result is cut, and shown whole as
    // its tooltip.
    ui->tableView->setWordWrap(false);
    ui->tableView->setTextElideMode(Qt::ElideMiddle);
    // The selection model belongs to the model set above, so this connection must follow setModel.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showSelectedCurve(); });
    connect(ui->chkCeiling, &QCheckBox::toggled, this, [this](bool on) {
        ui->spinCeiling->setEnabled(on);
        Q_EMIT truePeakCeilingChanged(truePeakCeiling());
    });
    connect(ui->spinCeiling, &QDoubleSpinBox::valueChanged, this,
            [this] { Q_EMIT truePeakCeilingChanged(truePeakCeiling()); });
    setAcceptDrops(true);
    updateEmptyHint();
}

// The writers and meters are joined as the members go; what they queue on
// their way out is dropped with this object.
dlgLoudness::~dlgLoudness() = default;

void dlgLoudness::callSoon(void (dlgLoudness::*step)())
{
    // Notices may come from a worker thread. Queuing on this object moves the step to the dialog's
    // own thread, where touching widgets and meters is allowed.
    QMetaObject::invokeMethod(this, [this, step] { (this->*step)(); }, Qt::QueuedConnection);
}

double dlgLoudness::truePeakCeiling() const
{
    // NAN stands for "no ceiling" wherever the value is passed on.
    return ui->chkCeiling->isChecked() ? ui->spinCeiling->value() : NAN;
}

void dlgLoudness::setTruePeakCeiling(double dbtp)
{
    // Loading a stored value must not be announced as a change by the user. The blocked toggle
    // handler would also have enabled the spin box, so that is done by hand here.
    const QSignalBlocker checkBlock(ui->chkCeiling);
    const QSignalBlocker spinBlock(ui->spinCeiling);
    ui->chkCeiling->setChecked(normalization::hasCeiling(dbtp));
    ui->spinCeiling->setEnabled(normalization::hasCeiling(dbtp));
    ui->spinCeiling->setValue(normalization::hasCeiling(dbtp) ? dbtp : normalization::kDefaultCeilingDb);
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
    // Planned writes refer to files by row number, so the list must not change under a running
    // batch.
    if (normalizing) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        // Only the last suffix counts, in either case: "A.WAV" is taken, "a.wav.mp3" is not. Links
        // that are not local files have an empty path and are skipped.
        if (path.isEmpty() || QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
            continue;
        add_filePath(path);
        qCDebug(lcUi) << "Dropped file:" << path;
    }
    event->acceptProposedAction();
}

void dlgLoudness::on_btnAddFiles_clicked()
{
    if (normalizing)
        return;
    const QString start = m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder;
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Add files"), start,
                                                            tr("WAV files (*.wav *.WAV)"));
    for (const QString &file : files) {
        m_lastFolder = QFileInfo(file).absolutePath();
        add_filePath(file);
    }
}

void dlgLoudness::add_filePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    MeasuredFile file;
    file.meter = std::make_unique<BackgroundMeter>(native);
    // Set before the meter can be started below, so that its end is not missed.
    file.meter->setFinishedNotice([this] { callSoon(&dlgLoudness::refreshMeasurements); });
    // The meter goes in before the row does, and both at the end, so they share one index.
    // Selecting the first row further down already looks the meter up by it.
    meters.push_back(std::move(file));
    QList<QStandardItem *> row;
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QStandardItem;
        item->setToolTip(native);
        if (column != ColFile && column != ColResult)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.append(item);
    }
    row[ColFile]->setText(QFileInfo(native).fileName());
    // The lower-case name is the sort key, so "b.wav" comes after "A.wav" and not before "a.wav"
    // by character code alone.
    row[ColFile]->setData(QFileInfo(native).fileName().toLower(), kSortRole);
    row[ColFile]->setData(native, Qt::UserRole);
    row[ColResult]->setText(tr("Measuring…"));
    model->appendRow(row);
    updateEmptyHint();
    // Gives the curve a file to show after the first drop, but leaves a selection the user has
    // made.
    if (!ui->tableView->currentIndex().isValid())
        ui->tableView->selectRow(0);
    startWaitingMeasurements();
}

void dlgLoudness::updateEmptyHint()
{
    const bool empty = model->rowCount() == 0;
    ui->lblEmptyHint->setVisible(empty);
    ui->tableView->setVisible(!empty);
    ui->btnExportCsv->setEnabled(!empty);
    // With no row left there is no file whose curve could stay on display.
    if (empty)
        ui->curveWidget->clear();
}

// row counts in the source model, like the index into meters, and not as the sorted view shows it.
// A NAN sort value clears the sort key, which cells holding only a message use.
void dlgLoudness::setCell(std::size_t row, int column, const QString &text, double sortValue)
{
    QStandardItem *item = model->item(int(row), column);
    if (!item)
        return;
    item->setText(text);
    item->setData(std::isnan(sortValue) ? QVariant() : QVariant(sortValue), kSortRole);
}

void dlgLoudness::startWaitingMeasurements()
{
    int running = 0;
    // Counted afresh on each call, so there is no counter that a failed start or an early end
    // could put out of step.
    for (const MeasuredFile &file : meters)
        running += file.meter->hasStarted() && !file.meter->isFinished();
    for (MeasuredFile &file : meters) {
        if (running >= measurementSlots())
            break;
        // With 4 slots and 10 files the first call starts up to 4; each meter that ends brings a
        // call that starts the next. A start that fails takes no slot.
        if (!file.meter->hasStarted() && file.meter->start())
            ++running;
    }
}

// Looks through all files instead of being told which one ended, so several ends may share one
// call, and a call with nothing new does no harm.
void dlgLoudness::refreshMeasurements()
{
    bool shownNow = false;
    for (std::size_t row = 0; row < meters.size(); ++row) {
        MeasuredFile &file = meters[row];
        if (file.shown || !file.meter->isFinished())
            continue;
        const BackgroundMeter &meter = *file.meter;
        if (meter.isMeasured()) {
            const LoudnessFigures &f = meter.figures();
            qCDebug(lcUi) << meter.path() << f.dbRms << " dB RMS" << f.lufs << "LUFS";
            setCell(row, ColIntegrated, oneDecimal(f.lufs), f.lufs);
            setCell(row, ColRange, oneDecimal(f.range), f.range);
            setCell(row, ColTruePeak, oneDecimal(f.truePeakDb()), f.truePeakDb());
            setCell(row, ColRms, oneDecimal(f.dbRms), f.dbRms);
            setCell(row, ColResult, QString(), NAN);
        } else {
            qCWarning(lcUi).noquote() << "Loudness measurement failed for" << meter.path() << meter.errorText();
            setCell(row, ColResult, tr("Measurement failed: ") + meter.errorText(), NAN);
        }
        // Set for failures too, so each file is written to the table once and a later pass cannot
        // wipe the result text of a normalizing run.
        file.shown = true;
        shownNow = true;
    }
    // The selected file may be among those just finished; its curve was empty until now.
    if (shownNow)
        showSelectedCurve();
    startWaitingMeasurements();
}

void dlgLoudness::showSelectedCurve()
{
    // The view's row is a position in the sorted order and must be mapped back before it can index
    // meters.
    const QModelIndex current = m_sorted->mapToSource(ui->tableView->currentIndex());
    if (!current.isValid() || std::size_t(current.row()) >= meters.size()) {
        ui->curveWidget->clear();
        return;
    }
    const MeasuredFile &file = meters[std::size_t(current.row())];
    const QString name = QFileInfo(file.meter->path()).fileName();
    if (!file.meter->isFinished() || !file.meter->isMeasured()) {
        // A file still being measured, or one that failed, shows its name with empty curves.
        ui->curveWidget->setCurves(name, {}, {}, NAN);
        return;
    }
    LoudnessCurveWidget::Curve after;
    // The second curve appears only after a successful write, and stays empty otherwise.
    if (file.normalized && file.written.ok)
        after = LoudnessCurveWidget::Curve::of(file.written.result);
    ui->curveWidget->setCurves(name, LoudnessCurveWidget::Curve::of(file.meter->figures()), std::move(after), file.target);
}

bool dlgLoudness::stillMeasuring(bool warn)
{
    const bool measuring = std::any_of(meters.begin(), meters.end(),
                                       [](const MeasuredFile &file) { return !file.meter->isFinished(); });
    if (measuring && warn)
        QMessageBox::warning(this, tr("Processing"), tr("A file is still being measured"),
                             QMessageBox::Ok);
    // The answer was taken before the box opened, so the action stays refused even if the last
    // measurement ends while the box is up.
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
    // Without a chosen button there is no target, and the press does nothing.
    if (selected == std::end(order))
        return;
    const QString choice = (*selected)->text();
    qCDebug(lcUi) << choice;

    // A text such as "-23 LUFS" becomes "-23 lufs"; cutting the unit and trimming leaves -23. A
    // number without a unit keeps unit empty, which normalize treats as dB RMS.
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
    // Needs the figures of every file, so one unfinished meter holds up the whole run. Files whose
    // measurement failed count as finished and are skipped below.
    if (normalizing || stillMeasuring(true))
        return;
    normalizing = true;
    writers.clear(); // left from an earlier run

    const bool lufs = unit == QLatin1String("lufs");
    const QString label = lufs ? unit.toUpper() : QStringLiteral("dB RMS");
    const double ceiling = truePeakCeiling();
    for (std::size_t row = 0; row < meters.size(); ++row) {
        const BackgroundMeter &meter = *meters[row].meter;
        // The loudness decides for both units: a silent file stays as it is.
        if (!meter.isMeasured() || !(meter.lufs() > kSilenceLufs))
            continue;
        const QFileInfo info(meter.path());
        PlannedWrite write;
        write.row = row;
        // For a target of -23 LUFS, song.wav is planned as "song -23 LUFS.wav" beside it; for -20
        // dB as "song -20 dB RMS.wav". The name is only a wish until startWriter reserves a free
        // one.
        write.output = QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                                                + QLatin1Char(' ') + QString::number(double(target), 'g', 6)
                                                + QLatin1Char(' ') + label + QStringLiteral(".wav"));
        // The gain is worked out against the figure in the target's own unit.
        write.gain = normalization::gainFor(target, lufs ? meter.lufs() : meter.dbRms());
        if (lufs)
            qCDebug(lcUi) << "Gain for " << meter.path() << write.gain;
        write.target = {target, lufs};
        write.ceiling = ceiling;
        // A limiter keeps the true peak down; without one, say what clips.
        if (!normalization::hasCeiling(ceiling))
            write.clipDb = normalization::clipExcessDb(write.gain, meter.figures().truePeak);
        setCell(row, ColResult, tr("Waiting"), NAN);
        writers.push_back(std::move(write));
    }

    // Replaces the log of an earlier run; later lines are appended to it.
    ui->txtEncoded->setPlainText(tr("Encoding started..."));
    // From the event loop, as every later step: the run is under way when
    // this returns, whatever its files.
    callSoon(&dlgLoudness::normalizeTick);
}

void dlgLoudness::normalizeTick()
{
    // Each call does what it can and returns while a writer is busy. Say B of A, B and C finds no
    // free name: the first call starts A, the second finishes A, drops B and starts C, and the
    // third finishes C and ends the run.
    while (!writers.empty()) {
        PlannedWrite &write = writers.front();
        if (!write.task) {
            if (startWriter(write))
                return; // its end calls this again
        } else if (!write.task->isFinished()) {
            // A call that comes while the front writer is still at work changes nothing.
            return;
        } else {
            finishWriter(write);
        }
        // Reached for a finished file and for one that could not start. The reference write is
        // invalid from here on.
        writers.erase(writers.begin());
    }
    // Reached only with an empty list, also when no file was fit to be written. Until then the
    // other actions stay locked.
    normalizing = false;
}

// Logs "path... failed: no free file name" when no name is free.
bool dlgLoudness::startWriter(PlannedWrite &write)
{
    // Taken now, not when the run was planned: an earlier file of this run,
    // or anybody else, may have taken the name meanwhile.
    write.reserved = ywutil::uniqueFileName(write.output, true);
    if (write.reserved.isEmpty()) {
        appendLog(write.output + tr("... failed: no free file name"));
        setCell(write.row, ColResult, tr("Failed: no free file name"), NAN);
        return false;
    }
    // Before this thread returns to the event loop, where a folder scan may
    // meet the empty file that holds the name.
    if (m_registerOutput)
        m_registerOutput(write.reserved);
    setCell(write.row, ColResult, tr("Writing…"), NAN);
    write.task = std::make_unique<BackgroundTask>();
    // Must be set before start(), or a short task could end without the next step being queued.
    write.task->setFinishedNotice([this] { callSoon(&dlgLoudness::normalizeTick); });
    const std::string input = meters[write.row].meter->path().toStdString();
    const std::string output = write.reserved.toStdString();
    BackgroundTask *task = write.task.get();
    // Points into the list of planned writes. That holds while the task runs, because the list is
    // filled before the first start and its front is erased only after the task has finished.
    normalization::Written *written = &write.written;
    const float gain = write.gain;
    const double ceiling = write.ceiling;
    const normalization::Target target = write.target;
    // The worker gets its own copies of paths and numbers and touches shared data only through
    // written, which finishWriter reads once the task is finished.
    task->start([=] {
        *written = normalization::writeNormalized(input, output, gain, ceiling, target,
                                                  [task] { return task->isCancelRequested(); });
    });
    return true;
}

// Logs "path... " with what the result came to, then " OK"; or
// "path... failed: <reason>".
void dlgLoudness::finishWriter(PlannedWrite &write)
{
    MeasuredFile &file = meters[write.row];
    const normalization::Written &written = write.written;
    if (!written.ok) {
        QFile::remove(write.reserved); // the empty file that held the name
        QString reason = tr("writing the file failed");
        // An error code adds the library's text and the number; without one the general reason
        // stands.
        if (written.errorCode)
            reason = tr("%1 (error %2)")
                         .arg(QString::fromUtf8(audiolib::errorText(written.errorCode)))
                         .arg(written.errorCode);
        appendLog(write.reserved + tr("... failed: ") + reason);
        setCell(write.row, ColResult, tr("Failed: ") + reason, NAN);
        return;
    }
    PostProcessing::Result result;
    result.output = write.reserved;
    result.figures = written.result;
    result.limitedDb = written.limitedDb;
    result.clipDb = write.clipDb;
    QString line = write.reserved + QStringLiteral("... ");
    // The excess is set only when no ceiling was given, so a line speaks either of clipping or of
    // limiting. Limiting up to the reporting threshold is not mentioned.
    if (write.clipDb > 0.0)
        line += tr("would clip by %1 dB").arg(oneDecimal(write.clipDb));
    else if (written.limitedDb > normalization::kReportedLimitingDb)
        line += tr("limited by %1 dB").arg(oneDecimal(written.limitedDb));
    appendLog(line);
    appendLog(tr(" OK"));

    file.normalized = true;
    // A copy, because the planned write is erased as soon as this returns, while the curve and the
    // CSV export need the result later.
    file.written = written;
    file.clipDb = write.clipDb;
    // The curve's target is given in LUFS only; a dB RMS run leaves it undefined.
    file.target = write.target.lufs ? double(write.target.value) : NAN;
    const double gainDb = dbOf(written.gain);
    // Uses the gain that the writer reports, not the planned one. A factor of 2 shows as "+6.0"; a
    // negative number brings its own sign.
    setCell(write.row, ColGain, (gainDb > 0 ? QStringLiteral("+") : QString()) + oneDecimal(gainDb), gainDb);
    // The output's name is in the tooltip; the cell keeps to the figures.
    setCell(write.row, ColResult, tr("OK: ") + resultText(result), result.limitedDb);
    // Follows setCell because the tooltip repeats the cell's new text under the output path.
    if (QStandardItem *item = model->item(int(write.row), ColResult))
        item->setToolTip(write.reserved + QLatin1Char('\n') + item->text());
    showSelectedCurve();
}

QString dlgLoudness::resultText(const PostProcessing::Result &result)
{
    QString text = tr("%1 LUFS, %2 dBTP").arg(oneDecimal(result.figures.lufs), oneDecimal(result.figures.truePeakDb()));
    if (result.limitedDb > normalization::kReportedLimitingDb)
        text += tr(", limited by %1 dB").arg(oneDecimal(result.limitedDb));
    if (result.clipDb > 0.0)
        text += tr(", would clip by %1 dB").arg(oneDecimal(result.clipDb));
    return text;
}

// A new paragraph of plain text: a file name is never read as markup.
void dlgLoudness::appendLog(const QString &text)
{
    // A cursor of its own leaves the user's position and selection in the log alone.
    QTextCursor cursor(ui->txtEncoded->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(text);
}

bool dlgLoudness::exportCsv(const QString &path, QString &error) const
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed export
    // leaves an existing file as it was. error is set only when the result is false.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error = out.errorString();
        return false;
    }
    QStringList lines{QStringLiteral("file,integrated_lufs,range_lu,true_peak_dbtp,max_momentary_lufs,"
                                     "max_short_term_lufs,gain_db,limiting_db")};
    // Goes through meters, so the lines come in the order the files were added, however the table
    // is sorted.
    for (const MeasuredFile &file : meters) {
        QStringList fields{csvText(file.meter->path())};
        if (file.meter->isFinished() && file.meter->isMeasured()) {
            const LoudnessFigures &f = file.meter->figures();
            fields << csvNumber(f.lufs) << csvNumber(f.range) << csvNumber(f.truePeakDb())
                   << csvNumber(f.maxMomentary) << csvNumber(f.maxShortTerm);
        } else {
            // Five empty fields stand in for the five figures, so the gain and limiting of each
            // line stay under their headings.
            fields << QString() << QString() << QString() << QString() << QString();
        }
        const bool written = file.normalized && file.written.ok;
        fields << (written ? csvNumber(dbOf(file.written.gain)) : QString())
               << (written ? csvNumber(file.written.limitedDb) : QString());
        lines.append(fields.join(QLatin1Char(',')));
    }
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // A short write skips the commit, and the temporary file is then discarded.
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

void dlgLoudness::on_btnExportCsv_clicked()
{
    const QString start = (m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder)
        + QStringLiteral("/loudness.csv");
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"), start,
                                                      tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, error))
        QMessageBox::warning(this, tr("Export CSV"),
                             tr("The figures could not be saved to %1: %2")
                                 .arg(QDir::toNativeSeparators(path), error));
}

void dlgLoudness::on_btnClear_clicked()
{
    if (normalizing || stillMeasuring(true))
        return;
    // Emptied before the rows go. Removing rows can move the current row and call
    // showSelectedCurve, which then finds no meter for it and clears the curve.
    while (!meters.empty())
        meters.pop_back();
    model->removeRows(0, model->rowCount());
    updateEmptyHint();
}

void dlgLoudness::closeEvent(QCloseEvent *event)
{
    // Tested first, so a run in progress is reported once, and the question about measurements is
    // asked only when no run is on.
    if (normalizing) {
        QMessageBox::information(this, tr("Processing"), tr("Audio files are being normalized"),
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
