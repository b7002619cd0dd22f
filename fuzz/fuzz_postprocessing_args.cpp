// The post-processing argument text of a watched folder (settings.xml):
// which lines normalise, and the target and unit of each.

#include "fuzzsupport.h"

#include "app/processingsteps.h"

#include <cmath>

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString arguments = fuzzsupport::text(data, size);
    const ProcessingSteps steps = ProcessingSteps::fromPostProcessingArguments(arguments);
    // Stored back exactly as read.
    FUZZ_CHECK(steps.postProcessingArguments() == arguments);
    const QList<ProcessingSteps::Normalization> audio = steps.normalizations(false);
    const QList<ProcessingSteps::Normalization> video = steps.normalizations(true);
    // The audio of a video runs every line a plain file runs, and its own.
    FUZZ_CHECK(video.size() >= audio.size());

    for (const QList<ProcessingSteps::Normalization> *list : {&audio, &video}) {
        for (const ProcessingSteps::Normalization &step : *list) {
            if (!step.isUsable())
                continue;
            // The target names the output file and drives the gain.
            FUZZ_CHECK(!step.outOfRange);
            FUZZ_CHECK(std::isfinite(step.target));
            FUZZ_CHECK(step.target >= ProcessingSteps::lowestTarget && step.target <= ProcessingSteps::highestTarget);
            FUZZ_CHECK(step.unitText() == QLatin1String("lufs") || step.unitText() == QLatin1String("dbrms"));
        }
    }
    return 0;
}
