#pragma once

#include <QList>
#include <QString>

// The normalisation lines of a post-processing argument text (settings.xml
// keeps them as text, one operation per line), read once into targets with
// their units. "normOp00: <target> <unit>" normalises every result;
// "vnrmOp00: ..." only the audio of a video. Pure, so any text may be tried.
class ProcessingSteps final
{
public:
    static inline const QString opNormalize = QStringLiteral("normOp00");
    static inline const QString opVideoNormalize = QStringLiteral("vnrmOp00");

    // Targets outside this range (LUFS or dB RMS) are refused: far beyond
    // any real material, and the gain towards them overflows.
    static constexpr float lowestTarget = -70.0f;
    static constexpr float highestTarget = 0.0f;

    enum class Unit { None, Lufs, DbRms };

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
    };

    static ProcessingSteps fromPostProcessingArguments(const QString &arguments);

    // The lines that normalise, in order; for a video also its own lines.
    QList<Normalization> normalizations(bool isVideo) const;

    // Reads one parameter ("-16 LUFS", "-20dbrms").
    static Normalization readTarget(const QString &parameter);

private:
    QList<Normalization> m_normalizations;
};
