#pragma once

#include "audio/loudnessfigures.h"

#include <QString>
#include <QWidget>

#include <cmath>
#include <vector>

// A picture of one file's loudness: its short-term loudness over time as a
// curve, before normalisation and, once there is one, after it; the target
// and the integrated loudness as horizontal lines; the true-peak maximum
// of each named in the legend. Painted with QPainter, no data of its own
// beyond what it was given.
class LoudnessCurveWidget final : public QWidget
{
    Q_OBJECT

public:
    struct Curve
    {
        std::vector<float> shortTerm; // LUFS every stepSeconds
        double stepSeconds = 0.1;
        double integrated = NAN;      // LUFS
        double truePeakDb = NAN;      // dBTP
        double truePeakSeconds = NAN; // where it lies
        bool isEmpty() const { return shortTerm.empty(); }
        static Curve of(const LoudnessFigures &figures);
    };

    explicit LoudnessCurveWidget(QWidget *parent = nullptr);

    // Shows `before` and `after` (either may be empty) against `target`
    // (LUFS; NaN: no target line). `title` names the file.
    void setCurves(const QString &title, Curve before, Curve after, double targetLufs);
    void clear();

    QSize sizeHint() const override { return {520, 200}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    Curve m_before;
    Curve m_after;
    double m_target = NAN;
};
