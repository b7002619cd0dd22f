#include "ui/customnoisereduction.h"

#include <algorithm>
#include <cmath>

namespace customnoisereduction {

namespace {

// Stored when a field does not hold a number: the same as "Speech with music".
const QLatin1String fallbackOptions("-stmlength 0.5 -mtslength 2.0");

// The denoiser takes switch lengths between a quarter of a second and four
// seconds; shortest form, e.g. 1.0 as "1".
QString switchLength(double seconds)
{
    return QString::number(std::clamp(seconds, 0.25, 4.0), 'g', 6);
}

bool readNumber(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

QString options(const QString &speechToMusic, const QString &musicToSpeech)
{
    double stm = 0;
    double mts = 0;
    if (!readNumber(speechToMusic, stm) || !readNumber(musicToSpeech, mts))
        return fallbackOptions;
    return QStringLiteral("-stmlength %1 -mtslength %2").arg(switchLength(stm), switchLength(mts));
}

} // namespace customnoisereduction
