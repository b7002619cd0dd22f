#pragma once

#include "app/fileoptions.h"

#include <QString>
#include <QStringList>

#include <optional>

// One file the client took on, as the journal keeps it: enough to carry on
// after a crash from the stage it had reached. A plain record.
struct JournalEntry
{
    // How far the file got. The numbers are stored; never renumber them.
    enum Stage : int {
        Taken = 1,      // in the queue, nothing sent yet (or an upload cut short)
        BodySent = 2,   // the whole upload went out, no job id came back yet
        JobKnown = 3,   // the service has the job: poll and download it
        Downloaded = 4, // the result is on disk, local stages to run
        Done = 5,
        Failed = 6,
        Canceled = 7,
        // Found in a watched folder that asks for the preset: offered in
        // its dialog, not taken on until the user chooses.
        Offered = 8,
    };
    static bool isFinished(int stage) { return stage == Done || stage == Failed || stage == Canceled; }

    // Bits of flags: what pre-processing left for the stages after the download.
    enum Flag : int {
        MonoConverted = 1,
        DeleteSourceWhenDone = 2,
        NeedsWavConversion = 4,
    };

    qint64 id = 0;
    QString source; // as taken on
    qint64 size = -1;
    QString digest; // MD5 (hex) when known, watched folders
    QString folder; // the watched folder, empty for files added by hand
    int priority = 10;
    QString preset;
    FileOptions options;
    QString destination;
    int stage = Taken;
    qint32 jobId = 0;
    QString workSource; // what went up, when pre-processing replaced the source
    int flags = 0;
    int preOperations = 0;
    QString result;      // Downloaded: the downloaded file
    QStringList outputs; // Done: the additional outputs
    QString error;
    bool resubmittable = false;
    // The watched folder's record of the file is on disk.
    bool recorded = false;
    qint64 takenAtMs = 0;
    qint64 finishedAtMs = 0;
};

// A change of some fields of one entry; the unset ones stay.
struct JournalUpdate
{
    qint64 id = 0;
    std::optional<int> stage;
    std::optional<qint32> jobId;
    std::optional<QString> destination;
    std::optional<QString> workSource;
    std::optional<int> flags;
    std::optional<int> preOperations;
    std::optional<QString> result;
    std::optional<QStringList> outputs;
    std::optional<QString> error;
    std::optional<bool> resubmittable;
    std::optional<bool> recorded;
    std::optional<qint64> finishedAtMs;
};
