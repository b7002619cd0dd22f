#pragma once

#include "app/fileoptions.h"
#include "app/processingsteps.h"
#include "queue/stageowner.h"
#include "queue/stepprogress.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class ChangedFiles;
class DestinationIndex;
class PreProcessing;
class PostProcessing;

// One file submitted for processing. The queue manager's pass (a worker
// thread) and the queue scheduler's tick (GUI thread) both work on it, so
// every field the two share is either locked (state, texts, source,
// destination) or atomic; the rest belongs to the GUI thread alone. Created
// by QueueManager::addFileToQueue; sessions and cards refer to it by fileId.
//
// A change of a shown field (state, details, error text, source,
// destination) marks the file in its queue's ChangedFiles, once until the
// queue tick takes the mark; setting a field to the value it has is no
// change.
class QueuedFile final
{
public:
    QueuedFile(const std::string &source, const std::string &destination, const std::string &preset,
               const FileOptions &options, int priority);
    ~QueuedFile();
    QueuedFile(const QueuedFile &) = delete;
    QueuedFile &operator=(const QueuedFile &) = delete;

    // Written by the pass (result path) and by the local stages, read by the
    // GUI: locked.
    std::string source() const;
    void setSource(const std::string &path);
    std::string destination() const;
    void setDestination(const std::string &path);

    bool deleteSourceWhenDone = false;
    std::vector<std::string> additionalOutputs;
    // What each of additionalOutputs came to, where post-processing
    // normalised it ("-16.0 LUFS, -1.0 dBTP, limited by 4.2 dB"); empty
    // texts elsewhere. Shown beside the output in the file's card.
    std::vector<std::string> additionalOutputFigures;
    // The normalisation that made each of additionalOutputs (not usable
    // for an output no target made): post-processing's own report, so the
    // video hand-off never guesses from a name. Empty for a file restored
    // from an earlier run, whose hand-offs ran back then.
    std::vector<ProcessingSteps::Normalization> additionalOutputTargets;
    // 3 when pre-processing failed (the pass then fails the file), 0 when
    // submitted again.
    std::atomic_int preProcessingStatus{6};
    int priority = 0; // where the file came from: 100 watched folder, 10 by hand
    bool handedToVideo = false;
    bool monoConverted = false;
    bool needsWavConversion = false;
    std::string watchedFolderPath;
    FileOptions options;
    // The processing lines of options, read once when the file is queued;
    // the local stages and hand-offs take them from here.
    const ProcessingSteps steps;
    std::atomic_int sessionId{0}; // workerId of the session that took the file
    const int fileId;
    StageOwner<PostProcessing> postProcessor;
    StageOwner<PreProcessing> preProcessor;
    int preOperationsDone = 0;
    // Preset entry text for the upload; fixed for the record's life.
    const std::string preset;

    // The file's journal entry (0: no journal) and the change that wrote
    // it: the pass hands the file to the service only once that change is
    // committed. Set before the record is shared.
    qint64 journalId = 0;
    quint64 journalSeq = 0;
    // A finished file of an earlier run shown again: its hand-offs (MP3,
    // video, clean-up) ran back then. GUI thread.
    bool restored = false;
    // Carried on after a restart; the pass's, under the list lock: the job
    // the service already has, or the result downloaded before.
    qint32 resumeJobId = 0;
    std::string resumeResult;

    std::string errorMessage() const;
    void setErrorMessage(const std::string &text);
    std::string details() const;
    void setDetails(const std::string &text);
    // The numbers behind the details of the step in progress.
    StepProgress progress() const;
    void setProgress(const StepProgress &progress);
    bool resubmittable() const;
    void setResubmittable(bool value);
    int state() const;
    // Entering Pre processing clears preDone and entering Post processing
    // clears postDone, in the same step, so a stale flag of an earlier round
    // is never seen together with the new state.
    void setState(int state);
    // Error state together with its reason (kept, or replaced), in one step
    // so no reader sees half of a failure.
    void fail(bool resubmittable);
    void fail(const std::string &message, bool resubmittable);

    // Set by the local stages on the GUI thread, read by the pass.
    std::atomic_bool postDone{false};
    std::atomic_bool preDone{false};

    // The file first submitted, before pre-processing replaced the source.
    // Set once; a second call throws std::runtime_error.
    std::string originalSource() const;
    void setOriginalSource(const std::string &path);

    // Set by the queue before the record is shared, cleared when the record
    // leaves the list; null: changes are not reported.
    void reportChangesTo(ChangedFiles *changes);
    // Likewise for the queue's index of destinations: the file's
    // destination moves from the index it was in (if any) to this one, and
    // later changes of it follow. Null takes it out.
    void indexDestinationIn(DestinationIndex *index);
    // Taken by the queue tick before it reads the fields: any change after
    // this marks the file again.
    void takeChangeMark();

    static const char *stateName(int state);
    const char *stateName() const { return stateName(state()); }
    // One line for the verbose pass output; long paths are cut to their
    // last 10 characters.
    std::string dumpText() const;

private:
    // With fileMutex held, after a shown field changed.
    void markChanged();

    mutable std::mutex fileMutex;
    std::string m_source;
    std::string m_destination;
    std::string m_errorMessage;
    std::string m_details;
    StepProgress m_progress;
    bool m_resubmittable = false;
    int m_state = 1;
    std::string m_originalSource;
    bool m_originalSourceSet = false;
    ChangedFiles *m_changes = nullptr;
    bool m_changeMarked = false;
    DestinationIndex *m_destinations = nullptr;
};
