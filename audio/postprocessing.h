#pragma once

#include "app/backgroundtask.h"
#include "app/processingsteps.h"
#include "audio/loudnessfigures.h"
#include "audio/passprogress.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <vector>

// Local work on a downloaded result: a file that went up as dual mono is
// folded back into one channel, then every resulting file is normalised to
// each loudness (LUFS) or RMS (dB) target that the argument text names. Runs
// on a thread of its own and leaves its results as ".tmp" files listed in
// outputs(), each with the target that made it; the caller gives them
// their final names.
//
// The targets are the normalisation lines of the file's ProcessingSteps:
// "normOp00: <target> <unit>" for every file, "vnrmOp00: ..." only for the
// audio of a video. The unit is "LUFS" or "dBrms" (any letter case, blank
// optional).
class PostProcessing final
{
public:
    PostProcessing() = default;
    // Waits for a running worker; the remaining files and lines are skipped.
    ~PostProcessing();
    PostProcessing(const PostProcessing &) = delete;
    PostProcessing &operator=(const PostProcessing &) = delete;

    // Set by the caller before start().
    bool convertToMono = false; // the file went up as dual mono
    bool keepStereo = false;    // keep the two-channel file next to the mono one
    QString inputFile;
    ProcessingSteps steps;
    bool isVideo = false;
    // True-peak ceiling (dBTP) of every normalisation; NaN: none.
    double truePeakCeiling = NAN;

    // One result file and the line that made it: a normalisation, or none
    // (not usable) for the mono file and the kept stereo one when nothing
    // normalises.
    struct Output
    {
        QString file;
        ProcessingSteps::Normalization step;
    };

    // One normalised output and what it came to.
    struct Result
    {
        QString output;
        LoudnessFigures figures; // of the output itself
        double limitedDb = 0.0;  // the most the limiter took off
        double clipDb = 0.0;     // without a ceiling: > 0 where the gain clips
    };

    // Throws std::runtime_error "PostProcessing: started already called" on
    // a second call.
    void start();
    // Runs on the worker thread once the run has finished; set before start().
    void setFinishedNotice(std::function<void()> notice) { worker.setFinishedNotice(std::move(notice)); }
    bool isFinished() const { return m_started && worker.isFinished(); }
    QString currentStatus() const;
    // How far the run is, over all its passes (the mono conversion, then
    // for each target and work file a measurement, a write and a
    // measurement of the output); from any thread. A total of 0 until the
    // run has planned them; done equals total once it has ended.
    PassProgress::Figures progress() const { return m_progress.figures(); }

    // Valid once isFinished() is true.
    const QList<Output> &outputs() const { return m_outputs; }
    QStringList outputFiles() const;
    bool converted() const { return m_converted; }
    QString convertedFile() const { return m_convertedFile; }
    // One text per work file that could not be measured (it has no outputs).
    QStringList errors() const { return m_errors; }
    const std::vector<Result> &results() const { return m_results; }
    // "-16.0 LUFS, -1.0 dBTP", with ", limited by 4.2 dB" where the limiter
    // took more than 3 dB off and ", would clip by 2.6 dB" where a gain
    // without ceiling passes full scale.
    static QString describe(const Result &result);
    // One text per normalised file that could not be written (a full disk);
    // its partial output is gone.
    QStringList writeErrors() const { return m_writeErrors; }

private:
    void run();
    void prepareWorkFiles();
    bool normalize(const ProcessingSteps::Normalization &step);
    void normalizeFile(const QString &file, const ProcessingSteps::Normalization &step);
    void setStatus(const QString &text);

    QString m_convertedFile;
    QList<ProcessingSteps::Normalization> m_steps; // the lines that normalise, in order
    QList<Output> m_outputs;
    QStringList m_workFiles;
    QStringList m_errors;
    QStringList m_writeErrors;
    QStringList m_failedFiles;
    std::vector<Result> m_results;
    QStringList m_refusedTargets;
    int m_currentOperation = -1;
    bool m_started = false;
    bool m_converted = false;
    PassProgress m_progress;
    // Its cancel flag asks the run to skip the remaining files and lines.
    BackgroundTask worker{QStringLiteral("Processing")};
};
