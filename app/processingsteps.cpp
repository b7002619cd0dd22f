/*
 * Parses the two option texts line by line into operations and normalisation targets, and answers
 * questions about them. The named constructors end in fromArguments, which stores the raw texts
 * beside the parsed lists. Whole-line lookups and the check for post-processing lines use the
 * texts, while the other queries use the lists, so a change to the pre-processing must update
 * both, as withPreOperation does.
 */
#include "app/processingsteps.h"

#include "app/fileoptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Where a line's parameter starts: after "normOp00:".
constexpr int kParameterIndex = 9;

const QLatin1String kSkip("SKIP");

// A line of nine characters or fewer, such as "mstOp00", gives an empty parameter, since mid()
// past the end returns an empty string.
QString parameterOf(const QString &line)
{
    return line.mid(kParameterIndex).trimmed();
}

// The match is by prefix and case-sensitive, so "nredop00: x" becomes Other.
ProcessingSteps::Operation::Kind kindOf(const QString &line)
{
    using Kind = ProcessingSteps::Operation::Kind;
    if (line.startsWith(ProcessingSteps::opNoiseReduction))
        return Kind::NoiseReduction;
    if (line.startsWith(ProcessingSteps::opMonoToStereo))
        return Kind::MonoToStereo;
    if (line.startsWith(ProcessingSteps::opToWav))
        return Kind::ToWav;
    return Kind::Other;
}

ProcessingSteps::Operation operationOf(const QString &line)
{
    ProcessingSteps::Operation operation;
    operation.kind = kindOf(line);
    operation.line = line;
    operation.parameter = parameterOf(line);
    return operation;
}

// Splitting keeps empty parts and nothing is trimmed: a line with an extra blank at its end does
// not match, and an empty line is found in an empty text.
bool holdsLine(const QString &text, const QString &line)
{
    return text.split(QLatin1Char('\n')).contains(line, Qt::CaseInsensitive);
}

} // namespace

QString ProcessingSteps::Normalization::unitText() const
{
    switch (unit) {
    case Unit::Lufs:
        return QStringLiteral("lufs");
    case Unit::DbRms:
        return QStringLiteral("dbrms");
    case Unit::None:
        break;
    }
    return QString();
}

bool ProcessingSteps::Operation::isSkipped() const
{
    return parameter.compare(kSkip, Qt::CaseInsensitive) == 0;
}

// Only the space character separates words here, and runs of spaces give no empty arguments.
QStringList ProcessingSteps::Operation::denoiserOptions() const
{
    if (isSkipped())
        return QStringList();
    return parameter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

ProcessingSteps ProcessingSteps::fromFileOptions(const FileOptions &options)
{
    return fromArguments(options.preProcessing_Arguments, options.postProcessing_Arguments);
}

ProcessingSteps ProcessingSteps::fromArguments(const QString &preProcessing, const QString &postProcessing)
{
    ProcessingSteps steps;
    steps.m_preText = preProcessing;
    steps.m_postText = postProcessing;
    const QStringList preLines = preProcessing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : preLines)
        steps.m_preOperations.append(operationOf(line));
    const QStringList postLines = postProcessing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines with other codes are left out of the list but stay in m_postText, so
    // hasPostProcessingLines() can be true while normalizations() is empty.
    for (const QString &line : postLines) {
        const bool plain = line.startsWith(opNormalize);
        if (!plain && !line.startsWith(opVideoNormalize))
            continue;
        Normalization step = readTarget(parameterOf(line));
        step.videoOnly = !plain;
        steps.m_normalizations.append(step);
    }
    return steps;
}

ProcessingSteps ProcessingSteps::fromPreProcessingArguments(const QString &arguments)
{
    return fromArguments(arguments, QString());
}

ProcessingSteps ProcessingSteps::fromPostProcessingArguments(const QString &arguments)
{
    return fromArguments(QString(), arguments);
}

// Works on a copy, so m_preOperations keeps the written order that preProcessingSuffix() follows.
// Example: "mstOp00", "toWavOp0" comes back as "toWavOp0", "mstOp00". The whole line must equal
// the code; one with a parameter stays where it is.
QList<ProcessingSteps::Operation> ProcessingSteps::preOperations() const
{
    QList<Operation> operations = m_preOperations;
    const auto wav = std::find_if(operations.begin(), operations.end(),
                                  [](const Operation &operation) { return operation.line == opToWav; });
    if (wav != operations.end() && wav != operations.begin()) {
        // Copied before the erase, which invalidates the iterator.
        const Operation moved = *wav;
        operations.erase(wav);
        operations.prepend(moved);
    }
    return operations;
}

// The code must be a single line, because it is appended as one operation without being split.
// With an empty text the result starts with a line break, which parsing again would drop as an
// empty part.
ProcessingSteps ProcessingSteps::withPreOperation(const QString &code) const
{
    ProcessingSteps steps = *this;
    steps.m_preText += QLatin1Char('\n') + code;
    steps.m_preOperations.append(operationOf(code));
    return steps;
}

bool ProcessingSteps::hasPreProcessingWork() const
{
    return std::any_of(m_preOperations.begin(), m_preOperations.end(), [](const Operation &operation) {
        // Parsing drops empty lines but keeps those made of blanks, so they are ruled out here.
        if (operation.line.trimmed().isEmpty())
            return false;
        // Compares the code without regard to case instead of using kind: "nredop00: skip" has
        // kind Other, yet counts as no work.
        const bool noiseReduction = operation.line.startsWith(opNoiseReduction, Qt::CaseInsensitive);
        return !(noiseReduction && operation.isSkipped());
    });
}

// Each line that is not skipped adds its own suffix: "nredOp00: x" followed by "mstOp00" gives
// "-nr-dualmono". Kinds other than these two add nothing.
QString ProcessingSteps::preProcessingSuffix() const
{
    QString suffix;
    for (const Operation &operation : m_preOperations) {
        if (operation.isSkipped())
            continue;
        if (operation.kind == Operation::Kind::NoiseReduction)
            suffix += noiseReductionSuffix;
        else if (operation.kind == Operation::Kind::MonoToStereo)
            suffix += dualMonoSuffix;
    }
    return suffix;
}

// A skipped line is returned too, so the caller has to ask isSkipped() as well.
ProcessingSteps::Operation ProcessingSteps::noiseReduction() const
{
    for (const Operation &operation : m_preOperations)
        if (operation.kind == Operation::Kind::NoiseReduction)
            return operation;
    return Operation();
}

// Example: "-stmlength 2 -mtslength 3 -stmlength 5" gives 5 and 3. When false is returned, out is
// left untouched.
bool ProcessingSteps::switchLengthsOf(const QString &parameter, SwitchLengths &out)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = parameter.split(blanks, Qt::SkipEmptyParts);
    // The last of each key counts, as a later option overrides an earlier one.
    QString stm;
    QString mts;
    bool haveStm = false;
    bool haveMts = false;
    // Stops one word early so that i + 1 stays valid; a key at the very end has no value and is
    // ignored.
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words.at(i) == QLatin1String("-stmlength")) {
            stm = words.at(i + 1);
            haveStm = true;
        } else if (words.at(i) == QLatin1String("-mtslength")) {
            mts = words.at(i + 1);
            haveMts = true;
        }
    }
    if (!haveStm || !haveMts)
        return false;
    out.speechToMusic = stm;
    out.musicToSpeech = mts;
    return true;
}

bool ProcessingSteps::hasPostProcessingLines() const
{
    return !m_postText.trimmed().isEmpty();
}

QList<ProcessingSteps::Normalization> ProcessingSteps::normalizations(bool isVideo) const
{
    QList<Normalization> chosen;
    for (const Normalization &step : m_normalizations)
        if (isVideo || !step.videoOnly)
            chosen.append(step);
    return chosen;
}

// Unit and target are set only after every check has passed, so an early return leaves a step
// whose isUsable() is false. Example: "-16 LUFS" is lowered, loses its last four characters and
// reads as -16; "-80 lufs" parses but sets outOfRange with the unit still None. Both ends of the
// range are accepted.
ProcessingSteps::Normalization ProcessingSteps::readTarget(const QString &parameter)
{
    Normalization step;
    step.parameter = parameter;
    QString value = parameter.toLower().trimmed();
    Unit found = Unit::None;
    if (value.endsWith(QLatin1String("dbrms"))) {
        found = Unit::DbRms;
        value.chop(5);
    } else if (value.endsWith(QLatin1String("lufs"))) {
        found = Unit::Lufs;
        value.chop(4);
    } else {
        return step;
    }
    bool ok = false;
    const float number = value.trimmed().toFloat(&ok);
    // toFloat() also accepts "inf" and "nan". A NaN would pass the range test below, as its
    // comparisons are false.
    if (!ok || !std::isfinite(number))
        return step;
    if (number < lowestTarget || number > highestTarget) {
        step.outOfRange = true;
        return step;
    }
    step.target = number;
    step.unit = found;
    return step;
}

bool ProcessingSteps::holdsPreProcessingLine(const QString &line) const
{
    return holdsLine(m_preText, line);
}

bool ProcessingSteps::holdsPostProcessingLine(const QString &line) const
{
    return holdsLine(m_postText, line);
}
