#pragma once

#include "app/stalefilesweeper.h"

#include <QString>

#include <memory>

class WakeupCall;

class OwnOutputs;
class PreProcessing;
class QueuedFile;

// The local work on a queued file around the service, polled by the queue
// tick: pre-processing before the upload and post-processing after the
// download. The stages run on threads of their own; a step only starts one,
// copies its status, or takes its result once it has finished. The queue
// manager's pass waits for preDone and postDone and sets the states;
// nothing here does.
//
// A stage belongs to its file from the tick that starts it to the tick that
// sees it finished, and is never released while its worker runs.
class LocalStages final
{
public:
    // Every file the stages create or rename next to user files goes
    // through ownOutputs first; it must outlive this object.
    explicit LocalStages(const OwnOutputs &ownOutputs);
    LocalStages(const LocalStages &) = delete;
    LocalStages &operator=(const LocalStages &) = delete;

    // Denoiser program for pre-processing; empty: the one installed with
    // the program. Tests put a stand-in here.
    void setDenoiserProgram(const QString &exe) { m_denoiserExe = exe; }
    // Called when a stage's worker has finished, so that the tick takes
    // its result at once instead of at its next round.
    void setWakeup(std::shared_ptr<WakeupCall> wakeup) { m_wakeup = std::move(wakeup); }

    // What the queue tick does for one file: the post-processing step in
    // Post processing, then the pre-processing step in Pre processing; in
    // any other state a stage left behind is released once it has ended.
    // Returns the file's state afterwards.
    int step(QueuedFile &file);

    void preProcessingStep(QueuedFile &file);
    void postProcessingStep(QueuedFile &file);

    // A stage left behind by a file that went to another state meanwhile,
    // released once its worker has ended (its reserved work file goes too).
    static void releaseFinishedStages(QueuedFile &file);

private:
    void startPreProcessing(QueuedFile &file);
    void startPostProcessing(QueuedFile &file);
    void takePostProcessingResult(QueuedFile &file);
    void keepDownloadAsResult(QueuedFile &file);
    // The finished pre-processor's work file becomes the file's source;
    // false when that failed (the file then carries the error).
    bool takePreProcessingResult(QueuedFile &file, const PreProcessing &pre);

    const OwnOutputs &m_ownOutputs;
    QString m_denoiserExe;
    std::shared_ptr<WakeupCall> m_wakeup;
    // Work files a crash left beside the sources go once per folder, before
    // the first new one is made there.
    StaleFileSweeper m_workFileSweeper{StaleFileSweeper::Kind::WorkFiles};
};
