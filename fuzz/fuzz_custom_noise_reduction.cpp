// The watched-folder panel's "Custom:" noise-reduction line: the switch
// lengths it loads from a stored line, and the line it stores again.

#include "fuzzsupport.h"

#include "app/processingsteps.h"
#include "ui/customnoisereduction.h"

FUZZ_INITIALIZE_QUIETLY

namespace {

// What the panel stores always loads again, with both lengths as numbers
// inside the denoiser's range, and stores unchanged. (The fallback for
// fields without numbers is "Speech with music"'s own line, which loads as
// that choice instead.)
void checkStored(const QString &options)
{
    const bool fallback = options == QLatin1String("-stmlength 0.5 -mtslength 2.0");
    ProcessingSteps::SwitchLengths lengths;
    FUZZ_CHECK(ProcessingSteps::switchLengthsOf(options, lengths));
    for (const QString &value : {lengths.speechToMusic, lengths.musicToSpeech}) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        FUZZ_CHECK(ok && seconds >= 0.25 && seconds <= 4.0);
    }
    if (!fallback)
        FUZZ_CHECK(customnoisereduction::options(lengths.speechToMusic, lengths.musicToSpeech) == options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzsupport::text(data, size);

    // A stored line, loaded into the two fields and saved unchanged.
    ProcessingSteps::SwitchLengths lengths;
    if (ProcessingSteps::switchLengthsOf(ProcessingSteps::fromPreProcessingArguments(text).noiseReduction().parameter,
                                         lengths))
        checkStored(customnoisereduction::options(lengths.speechToMusic, lengths.musicToSpeech));

    // The two fields as typed: the text up to its first line break and the rest.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString first = cut < 0 ? text : text.left(cut);
    const QString second = cut < 0 ? QString() : text.mid(cut + 1);
    checkStored(customnoisereduction::options(first, second));
    return 0;
}
