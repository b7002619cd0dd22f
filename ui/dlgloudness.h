#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class BackgroundMeter;
class GainWriter;
class QStandardItemModel;
class QTimer;

namespace Ui {
class dlgLoudness;
}

// The loudness normalizer tool: the user drops WAV files, each is measured
// in the background (several at once) and its row shows its RMS level,
// integrated loudness and sample peak; Normalize then writes every measured
// file, one after another, as a new WAV next to its source with the chosen
// target in its name ("song -16 LUFS.wav", "song -20 dB RMS.wav"), never
// over an existing file. Not modal; closing it only hides it, and is
// refused while a file is measured or written.
//
// A file that cannot be measured says why in its row and is left out of
// Normalize; a gain that would push the peak past full scale is named in
// the run log before the file is written.
class dlgLoudness final : public QDialog
{
    Q_OBJECT

public:
    explicit dlgLoudness(QWidget *parent = nullptr);
    // Cancels a running write (its partial output is removed) and waits for
    // the measurements under way.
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

private Q_SLOTS:
    void on_btnClear_clicked();
    void on_btnNormalize_clicked();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct MeasuredFile
    {
        std::unique_ptr<BackgroundMeter> meter;
        bool shown = false; // its results are in its row
    };
    struct PlannedWrite
    {
        std::unique_ptr<GainWriter> writer;
        QString output;       // the name asked for; a free one is taken at the start
        double clipDb = 0.0;  // > 0: the peak would pass full scale by this much
        bool started = false;
    };

    // Every 1000 ms: rows of newly finished measurements, and more
    // measurements started as others end.
    void refreshMeasurements();
    // Every 200 ms during a run: one writer at a time.
    void normalizeTick();
    void startWaitingMeasurements();
    bool startWriter(PlannedWrite &write);
    void appendLog(const QString &text);

    std::unique_ptr<Ui::dlgLoudness> ui;
    bool normalizing = false;
    QTimer *measureTimer = nullptr;
    QTimer *normalizeTimer = nullptr;
    // In drop order; row i of the model is meters[i].
    std::vector<MeasuredFile> meters;
    std::vector<PlannedWrite> writers;
    QStandardItemModel *model = nullptr;
    std::function<void(const QString &)> m_registerOutput;
};
