// The pre-processing argument text of a watched folder (settings.xml), as
// ProcessingSteps reads it: the operations it runs, in order, with their
// parameters, the denoiser's extra options, the name suffix of the results
// and the text written back.

#include "fuzzsupport.h"

#include "app/processingsteps.h"

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using Operation = ProcessingSteps::Operation;
    const QString arguments = fuzzsupport::text(data, size);
    const ProcessingSteps steps = ProcessingSteps::fromPreProcessingArguments(arguments);
    // Stored back exactly as read.
    FUZZ_CHECK(steps.preProcessingArguments() == arguments);
    FUZZ_CHECK(steps.preProcessingArguments().isNull() == arguments.isNull());

    // Reordered, never lost or added: the WAV conversion first, once.
    const QList<Operation> operations = steps.preOperations();
    const QStringList lines = arguments.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    FUZZ_CHECK(operations.size() == lines.size());
    if (lines.contains(ProcessingSteps::opToWav))
        FUZZ_CHECK(operations.first().line == ProcessingSteps::opToWav);

    bool anyWork = false;
    for (const Operation &operation : operations) {
        FUZZ_CHECK(!operation.line.isEmpty() && lines.contains(operation.line));
        FUZZ_CHECK(operation.parameter == operation.parameter.trimmed());
        FUZZ_CHECK((operation.kind == Operation::Kind::NoiseReduction)
                   == operation.line.startsWith(ProcessingSteps::opNoiseReduction));
        anyWork = anyWork || (operation.kind != Operation::Kind::Other && !operation.isSkipped());
        if (operation.kind != Operation::Kind::NoiseReduction)
            continue;
        // Each option is one argument of the denoiser's command line.
        for (const QString &option : operation.denoiserOptions())
            FUZZ_CHECK(!option.isEmpty() && !option.contains(QLatin1Char(' ')));
        ProcessingSteps::SwitchLengths lengths;
        if (ProcessingSteps::switchLengthsOf(operation.parameter, lengths))
            FUZZ_CHECK(!lengths.speechToMusic.isEmpty() && !lengths.musicToSpeech.isEmpty());
    }
    // Whatever runs counts as work before upload (an MP3 is then turned
    // into WAV first).
    if (anyWork)
        FUZZ_CHECK(steps.hasPreProcessingWork());

    // Only the two known pieces, so a result's name never takes in text
    // from the arguments.
    QString suffix = steps.preProcessingSuffix();
    suffix.remove(ProcessingSteps::dualMonoSuffix);
    suffix.remove(ProcessingSteps::noiseReductionSuffix);
    FUZZ_CHECK(suffix.isEmpty());
    return 0;
}
