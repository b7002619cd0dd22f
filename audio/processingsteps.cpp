/*
 * Turns the text of post-processing operations into a list of loudness targets.
 * fromPostProcessingArguments picks the lines with a known prefix and hands the rest of each to
 * readTarget, which yields a number with its unit or an entry without one. normalizations then
 * selects by whether the audio belongs to a video.
 */
#include "audio/processingsteps.h"

#include <QStringList>

#include <cmath>

namespace {
// Where a line's parameter starts: after "normOp00:".
constexpr int kParameterIndex = 9;
}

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

ProcessingSteps ProcessingSteps::fromPostProcessingArguments(const QString &arguments)
{
    ProcessingSteps steps;
    const QStringList lines = arguments.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const bool plain = line.startsWith(opNormalize);
        if (!plain && !line.startsWith(opVideoNormalize))
            continue;
        // "normOp00: -16 LUFS" gives "-16 LUFS"; trimming also drops a carriage return left by the
        // split. The step is stored even when its target is unusable, so callers have to check
        // isUsable().
        Normalization step = readTarget(line.mid(kParameterIndex).trimmed());
        step.videoOnly = !plain;
        steps.m_normalizations.append(step);
    }
    return steps;
}

QList<ProcessingSteps::Normalization> ProcessingSteps::normalizations(bool isVideo) const
{
    QList<Normalization> chosen;
    for (const Normalization &step : m_normalizations)
        if (isVideo || !step.videoOnly)
            chosen.append(step);
    return chosen;
}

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
    // "-16 LUFS" has become "-16 " here, hence the second trim. toFloat also accepts "nan", and a
    // NaN would pass the range test below because both comparisons are false for it.
    const float number = value.trimmed().toFloat(&ok);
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
