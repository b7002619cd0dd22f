#include "ui/customnoisereduction.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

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

// "-key value" pairs of an argument line: every token that starts with "-"
// and has a token after it.
QMap<QString, QString> lineOptions(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = line.split(blanks, Qt::SkipEmptyParts);
    QMap<QString, QString> options;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i)
        if (tokens.at(i).startsWith(QLatin1Char('-')))
            options.insert(tokens.at(i).mid(1), tokens.at(i + 1));
    return options;
}

} // namespace

bool parse(const QString &line, SwitchLengths &out)
{
    const QMap<QString, QString> found = lineOptions(line);
    const auto stm = found.constFind(QStringLiteral("stmlength"));
    const auto mts = found.constFind(QStringLiteral("mtslength"));
    if (stm == found.cend() || mts == found.cend())
        return false;
    out.speechToMusic = stm.value();
    out.musicToSpeech = mts.value();
    return true;
}

QString options(const QString &speechToMusic, const QString &musicToSpeech)
{
    double stm = 0;
    double mts = 0;
    if (!readNumber(speechToMusic, stm) || !readNumber(musicToSpeech, mts))
        return fallbackOptions;
    return QStringLiteral("-stmlength %1 -mtslength %2").arg(switchLength(stm), switchLength(mts));
}

} // namespace customnoisereduction
