#pragma once

#include "audio/normalization.h"
#include "audio/postprocessing.h"

#include <QDialog>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

class BackgroundMeter;
class BackgroundTask;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace Ui {
class dlgLoudness;
}

// The loudness normalizer tool: the user drops WAV files (or picks them
// with "Add files…"), each is measured in the background (several at once)
// and its row of the table shows the integrated loudness, loudness range,
// true peak and RMS level; the selected file's short-term loudness is drawn
// below, before and after normalisation. Normalize then writes every
// measured file, one after another, as a new WAV next to its source, in its
// own sample format, with the chosen target in its name ("song -16
// LUFS.wav", "song -20 dB RMS.wav"), never over an existing file; with the
// true-peak ceiling on, a limiter keeps every result's true peak at or
// below it. Export CSV saves all figures. Not modal; closing it only hides
// it, and is refused while a file is measured or written.
//
// A file that cannot be measured says why in its row and is left out of
// Normalize; a gain that would push the true peak past full scale (no
// ceiling) is named in its row and the run log, and limiting of more than
// 3 dB in its row.
class dlgLoudness final : public QDialog
{
    Q_OBJECT

public:
    // Columns of the table.
    enum Column { ColFile, ColIntegrated, ColRange, ColTruePeak, ColRms, ColGain, ColResult, ColumnCount };

    explicit dlgLoudness(QWidget *parent = nullptr);
    // Cancels a running write (its partial output is removed) and the
    // measurements under way, and waits for them.
    ~dlgLoudness() override;
    dlgLoudness(const dlgLoudness &) = delete;
    dlgLoudness &operator=(const dlgLoudness &) = delete;

    // Adds one file: a row, and its measurement in the background.
    void add_filePath(const QString &path);
    // Writes every measured file at `target` in `unit` ("lufs", or anything
    // else for dB RMS), one after another. Refused while a file is still
    // being measured (with a warning box) or a run is going on.
    void normalize(float target, const QString &unit);
    // True when some file has not been measured yet; with warn a box says so.
    bool stillMeasuring(bool warn);
    bool isNormalizing() const { return normalizing; }
    // Told the path of every file the tool is about to write, before the
    // file appears: a watched folder never submits the client's own output.
    void setOutputRegistrar(std::function<void(const QString &)> registrar) { m_registerOutput = std::move(registrar); }

    // The ceiling in dBTP, NaN when it is off.
    double truePeakCeiling() const;
    void setTruePeakCeiling(double dbtp);

    // Writes the figures of every file as CSV (one header line, then a line
    // per file in the order they were added). False with the reason.
    bool exportCsv(const QString &path, QString &error) const;

Q_SIGNALS:
    // The user changed the ceiling (NaN: off); the window stores it.
    void truePeakCeilingChanged(double dbtp);

private Q_SLOTS:
    void on_btnClear_clicked();
    void on_btnNormalize_clicked();
    void on_btnAddFiles_clicked();
    void on_btnExportCsv_clicked();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A written file's row result, "-23.0 LUFS, -1.2 dBTP, limited by 0.4 dB":
    // the words of the post-processing's report, in the program's language.
    static QString resultText(const PostProcessing::Result &result);

    struct MeasuredFile
    {
        std::unique_ptr<BackgroundMeter> meter;
        bool shown = false; // its results are in its row
        // Of the last normalisation of this file.
        bool normalized = false;
        normalization::Written written;
        double clipDb = 0.0;
        double target = NAN; // LUFS; NaN for a dB RMS target
    };
    struct PlannedWrite
    {
        std::size_t row = 0;  // in meters
        QString output;       // the name asked for; a free one is taken at the start
        QString reserved;     // the free name taken
        float gain = 1.0f;
        normalization::Target target;
        double ceiling = NAN;
        double clipDb = 0.0;  // > 0: without ceiling the true peak would pass full scale by this much
        std::unique_ptr<BackgroundTask> task;
        normalization::Written written; // written by the task
    };

    // After a measurement ended: rows of newly finished measurements, and
    // more measurements started as others end.
    void refreshMeasurements();
    // During a run, at its start and after each writer ended: one writer
    // at a time.
    void normalizeTick();
    // Queues one of the above on this dialog's thread; any thread.
    void callSoon(void (dlgLoudness::*step)());
    void startWaitingMeasurements();
    bool startWriter(PlannedWrite &write);
    void finishWriter(PlannedWrite &write);
    void appendLog(const QString &text);
    void setCell(std::size_t row, int column, const QString &text, double sortValue);
    void showSelectedCurve();
    void updateEmptyHint();

    std::unique_ptr<Ui::dlgLoudness> ui;
    bool normalizing = false;
    // In drop order; row i of the model is meters[i].
    std::vector<MeasuredFile> meters;
    std::vector<PlannedWrite> writers;
    QStandardItemModel *model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QString m_lastFolder;
    std::function<void(const QString &)> m_registerOutput;
};
