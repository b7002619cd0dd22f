#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct FileOptions;

// The processing lines of a watched folder's options, read once into typed
// steps. settings.xml keeps them as two texts, one operation per line: an
// operation code, and from index 9 on its parameter. Before upload:
// "nredOp00: <denoiser options>" reduces noise ("SKIP": none),
// "mstOp00" makes a mono file dual mono, "toWavOp0" converts to WAV (runs
// first). After download: "normOp00: <target> <unit>" normalises every
// result, "vnrmOp00: ..." only the audio of a video. The texts themselves
// are kept as read, so what is written back is exactly what was read.
// Pure, so any text may be tried.
class ProcessingSteps final
{
public:
    static inline const QString opNoiseReduction = QStringLiteral("nredOp00");
    static inline const QString opMonoToStereo = QStringLiteral("mstOp00");
    static inline const QString opToWav = QStringLiteral("toWavOp0");
    static inline const QString opNormalize = QStringLiteral("normOp00");
    static inline const QString opVideoNormalize = QStringLiteral("vnrmOp00");
    // Name suffixes of the results of noise reduction and of a file turned
    // into two identical channels before upload (post-processing removes
    // the latter again before converting back).
    static inline const QString noiseReductionSuffix = QStringLiteral("-nr");
    static inline const QString dualMonoSuffix = QStringLiteral("-dualmono");

    // Targets outside this range (LUFS or dB RMS) are refused: far beyond
    // any real material, and the gain towards them overflows.
    static constexpr float lowestTarget = -70.0f;
    static constexpr float highestTarget = 0.0f;

    enum class Unit { None, Lufs, DbRms };

    // One normalisation line: its target and unit.
    struct Normalization
    {
        QString parameter; // the line from index 9 on, trimmed
        bool videoOnly = false; // a "vnrmOp00" line
        Unit unit = Unit::None; // None: the line names no usable target
        float target = 0.0f;
        bool outOfRange = false; // named a target outside the range

        bool isUsable() const { return unit != Unit::None; }
        // "lufs" or "dbrms"; empty when unusable.
        QString unitText() const;
        // How the line names the target in a folder name: " -19 LUFS".
        QString folderTag() const { return QLatin1Char(' ') + parameter; }
    };

    // One pre-processing line.
    struct Operation
    {
        enum class Kind { NoiseReduction, MonoToStereo, ToWav, Other };
        Kind kind = Kind::Other;
        QString line;      // as stored
        QString parameter; // the line from index 9 on, trimmed

        // "SKIP" (any letter case): the operation leaves the file alone.
        bool isSkipped() const;
        // The denoiser's extra options: the parameter's words between blanks,
        // each one argument of its command line; none when skipped.
        QStringList denoiserOptions() const;
    };

    // The denoiser's two switch lengths, in seconds as written.
    struct SwitchLengths
    {
        QString speechToMusic; // "-stmlength"
        QString musicToSpeech; // "-mtslength"
    };

    ProcessingSteps() = default;
    // Both texts of a queued file's options.
    static ProcessingSteps fromFileOptions(const FileOptions &options);
    static ProcessingSteps fromArguments(const QString &preProcessing, const QString &postProcessing);
    static ProcessingSteps fromPreProcessingArguments(const QString &arguments);
    static ProcessingSteps fromPostProcessingArguments(const QString &arguments);

    // The texts as read (a null text stays null).
    QString preProcessingArguments() const { return m_preText; }
    QString postProcessingArguments() const { return m_postText; }

    // Before upload. The lines in the order they run: empty lines dropped,
    // the first "toWavOp0" moved to the front.
    QList<Operation> preOperations() const;
    // A copy that also runs the operation code (mstOp00, toWavOp0): what a
    // file needs beyond its folder's lines.
    ProcessingSteps withPreOperation(const QString &code) const;
    // Anything to do before upload: a line other than a skipped noise
    // reduction (its code and "SKIP" in any letter case) or blanks.
    bool hasPreProcessingWork() const;
    // Name suffix of the results: "-nr" for noise reduction, "-dualmono"
    // for the mono conversion, in the order of the lines; skipped ones add
    // nothing.
    QString preProcessingSuffix() const;
    // The first noise-reduction line; kind Other when there is none.
    Operation noiseReduction() const;
    // Both switch lengths of a noise-reduction parameter, taken from its
    // "-key value" pairs (words split at runs of white space; a word
    // starting with "-" names the word after it). False unless both are
    // there.
    static bool switchLengthsOf(const QString &parameter, SwitchLengths &out);

    // After download: any line that is not blank.
    bool hasPostProcessingLines() const;
    // The lines that normalise, in order; for a video also its own lines.
    QList<Normalization> normalizations(bool isVideo) const;
    // Reads one parameter ("-16 LUFS", "-20dbrms").
    static Normalization readTarget(const QString &parameter);

    // Whether the pre- or post-processing text holds this whole line, in
    // any letter case: how the folder panel recognises its own choices.
    bool holdsPreProcessingLine(const QString &line) const;
    bool holdsPostProcessingLine(const QString &line) const;

private:
    QString m_preText;
    QString m_postText;
    QList<Operation> m_preOperations; // as written, empty lines dropped
    QList<Normalization> m_normalizations;
};
