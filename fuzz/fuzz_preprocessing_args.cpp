// The pre-processing argument text of a watched folder (settings.xml):
// the operations it runs, in order, with their parameters, the denoiser's
// extra options and the name suffix of the results.

#include "fuzzsupport.h"

#include "audio/preprocessing.h"

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString arguments = fuzzsupport::text(data, size);
    const QStringList operations = PreProcessing::operationsFor(arguments);

    // Reordered, never lost or added: the WAV conversion first, once.
    const QStringList lines = arguments.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    FUZZ_CHECK(operations.size() == lines.size());
    if (lines.contains(PreProcessing::opToWav))
        FUZZ_CHECK(operations.first() == PreProcessing::opToWav);

    for (const QString &line : operations) {
        FUZZ_CHECK(!line.isEmpty());
        const QString parameter = PreProcessing::parameterOf(line);
        FUZZ_CHECK(parameter == parameter.trimmed());
        if (!line.startsWith(PreProcessing::opNoiseReduction))
            continue;
        // Each option is one argument of the denoiser's command line.
        for (const QString &option : PreProcessing::denoiserOptionsOf(parameter))
            FUZZ_CHECK(!option.isEmpty() && !option.contains(QLatin1Char(' ')));
    }

    // Only the two known pieces, so a result's name never takes in text
    // from the arguments.
    QString suffix = PreProcessing::outputSuffixFor(arguments);
    suffix.remove(QStringLiteral("-dualmono"));
    suffix.remove(QStringLiteral("-nr"));
    FUZZ_CHECK(suffix.isEmpty());
    return 0;
}
