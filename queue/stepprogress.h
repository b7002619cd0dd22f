#pragma once

#include <QtGlobal>

// How far a file is in the step it is in, as numbers the window turns into
// a bar and a line of text: bytes for the transfers, per mille of the
// service's own percentage while it processes, units of work for the local
// stages. A total of 0 means the step runs but cannot say how far it is.
struct StepProgress
{
    enum Step : int {
        None = 0,
        PreProcessing,
        Upload,
        Processing, // at the service
        Download,
        PostProcessing,
    };

    int step = None;
    qint64 done = 0;
    qint64 total = 0;

    bool operator==(const StepProgress &other) const
    {
        return step == other.step && done == other.done && total == other.total;
    }
    bool operator!=(const StepProgress &other) const { return !(*this == other); }
};
