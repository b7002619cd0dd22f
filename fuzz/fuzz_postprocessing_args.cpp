// The post-processing argument text of a watched folder (settings.xml):
// which lines normalise, and the target and unit of each.

#include "fuzzsupport.h"

#include "postprocessing.h"

#include <cmath>

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString arguments = fuzzsupport::text(data, size);
    const QStringList audio = PostProcessing::normalizeParametersOf(arguments, false);
    const QStringList video = PostProcessing::normalizeParametersOf(arguments, true);
    // The audio of a video runs every line a plain file runs, and its own.
    FUZZ_CHECK(video.size() >= audio.size());

    for (const QStringList *parameters : {&audio, &video}) {
        for (const QString &parameter : *parameters) {
            float target = 0.0f;
            QString unit;
            if (!PostProcessing::parseTarget(parameter, target, unit))
                continue;
            // The target names the output file and drives the gain.
            FUZZ_CHECK(std::isfinite(target));
            FUZZ_CHECK(target >= PostProcessing::lowestTarget && target <= PostProcessing::highestTarget);
            FUZZ_CHECK(unit == QLatin1String("lufs") || unit == QLatin1String("dbrms"));
        }
    }
    return 0;
}
