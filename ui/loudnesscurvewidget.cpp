/*
 * Draws up to two loudness curves and a target on one pair of axes. setCurves() replaces all the
 * state and asks for a repaint; paintEvent() works out the rest afresh each time: first the ranges
 * that cover both curves, then the grid, the curves, the target line and the legend. All plotted
 * parts go through the same two mappings, xOf and yOf, which keeps them comparable. A value that
 * is not finite means there is nothing to draw for it.
 */
#include "ui/loudnesscurvewidget.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace {

// The scale shows at least this much: from 40 LU below the loudest reading
// to a little above it, in steps of 10 LU.
constexpr double kShownRangeLu = 40.0;

QString number(double value)
{
    return std::isfinite(value) ? QString::number(value, 'f', 1) : QStringLiteral("-inf");
}

QString clock(double seconds)
{
    // Rounded to whole seconds before it is split: 59.6 becomes 60 and reads 1:00, and 3725.4
    // reads 1:02:05.
    const int s = int(seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

LoudnessCurveWidget::Curve LoudnessCurveWidget::Curve::of(const LoudnessFigures &figures)
{
    // The step is not taken from the figures, so it keeps its default of 0.1 s.
    Curve c;
    c.shortTerm = figures.shortTerm;
    c.integrated = figures.lufs;
    c.truePeakDb = figures.truePeakDb();
    c.truePeakSeconds = figures.truePeakSeconds;
    return c;
}

LoudnessCurveWidget::LoudnessCurveWidget(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Short-term loudness"));
}

void LoudnessCurveWidget::setCurves(const QString &title, Curve before, Curve after, double targetLufs)
{
    m_title = title;
    m_before = std::move(before);
    m_after = std::move(after);
    m_target = targetLufs;
    // Only schedules a paint, so several calls in a row can end in a single repaint.
    update();
}

void LoudnessCurveWidget::clear()
{
    setCurves(QString(), {}, {}, NAN);
}

void LoudnessCurveWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();

    // Without curves the title takes the whole area as a message; the loudness dialog shows its
    // "measuring" and error texts this way.
    if (m_before.isEmpty() && m_after.isEmpty()) {
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   m_title.isEmpty() ? tr("Select a measured file to see its loudness over time.") : m_title);
        return;
    }

    // The scale: the loudest reading (or the target) rounded up to 10 LU.
    double top = -HUGE_VAL;
    // Length in seconds of the longer curve. At 0.1 s a step, 101 readings end at 3 + 100 * 0.1 =
    // 13 s, while a single reading has length 0.
    double longest = 0.0;
    for (const Curve *c : {&m_before, &m_after}) {
        for (float v : c->shortTerm)
            if (std::isfinite(v))
                top = std::max(top, double(v));
        // Each reading is drawn at the end of its 3 s window.
        if (!c->shortTerm.empty())
            longest = std::max(longest, (c->shortTerm.size() > 1 ? 3.0 : 0.0)
                                            + double(c->shortTerm.size() - 1) * c->stepSeconds);
    }
    if (std::isfinite(m_target))
        top = std::max(top, m_target);
    // Nothing but silence and no target: -20 stands in and gives a scale from -60 to -10.
    if (!std::isfinite(top))
        top = -20.0;
    // The 2 LU of headroom go in before the rounding: a top of -14 gives ceil(-1.2) * 10 = -10, a
    // top of -9 gives 0. The scale then reaches 50 LU down from there.
    const double yMax = std::ceil((top + 2.0) / 10.0) * 10.0;
    const double yMin = yMax - kShownRangeLu - 10.0;
    // xOf divides by this, and a single reading would leave it at 0.
    longest = std::max(longest, 1.0);

    const int left = fm.horizontalAdvance(QStringLiteral("-100 LUFS")) + 6;
    const QRect plot(left, line * 3, width() - left - 10, height() - line * 4 - 4);
    // Too little room for axes: only the background, already filled, is shown.
    if (plot.width() < 20 || plot.height() < 20)
        return;
    const auto xOf = [&](double seconds) { return plot.left() + seconds / longest * plot.width(); };
    const auto yOf = [&](double lufs) {
        // Values off the scale are held at the plot's edge instead of being drawn over the labels:
        // on a scale from -60 to -10, an integrated loudness of -70 lies on the bottom line.
        const double v = std::clamp(lufs, yMin, yMax);
        return plot.bottom() - (v - yMin) / (yMax - yMin) * plot.height();
    };

    // Grid and scale.
    QColor grid = pal.color(QPalette::Text);
    grid.setAlpha(40);
    p.setPen(pal.color(QPalette::Text));
    p.drawText(QRect(0, 0, width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               m_title.isEmpty() ? tr("Short-term loudness") : m_title);
    // Both ends are multiples of 10 and 50 LU apart, which makes six lines.
    for (double v = yMin; v <= yMax + 0.01; v += 10.0) {
        const double y = yOf(v);
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRectF(0, y - line / 2.0, left - 4, line), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(int(v)) + QStringLiteral(" LUFS"));
    }
    for (int i = 0; i <= 4; ++i) {
        const double t = longest * i / 4.0;
        const double x = xOf(t);
        p.setPen(grid);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(pal.color(QPalette::Text));
        const Qt::Alignment align = i == 0 ? Qt::AlignLeft : (i == 4 ? Qt::AlignRight : Qt::AlignHCenter);
        // The box is 120 wide and centred on its line, except that the first starts at its line
        // and the last ends there, so neither hangs over the end of the plot.
        p.drawText(QRectF(x - 60 + (i == 0 ? 60 : 0) - (i == 4 ? 60 : 0), plot.bottom() + 2, 120, line),
                   align | Qt::AlignTop, clock(t));
    }

    const QColor beforeColour(110, 140, 200);
    const QColor afterColour(230, 140, 40);
    const QColor targetColour(60, 170, 90);
    // `row` puts the true-peak labels of both curves one above the other:
    // the peak of a normalised file lies where the source's did.
    const auto drawCurve = [&](const Curve &c, const QColor &colour, int row) {
        if (c.isEmpty())
            return;
        // Silence (-inf) breaks the line.
        QPainterPath path;
        bool open = false;
        // Must match the offset used for `longest` above, or the last reading would miss the right
        // edge.
        const double first = c.shortTerm.size() > 1 ? 3.0 : 0.0;
        for (std::size_t i = 0; i < c.shortTerm.size(); ++i) {
            const double v = double(c.shortTerm[i]);
            // Readings below the scale break the line like silence does; yOf would otherwise draw
            // them along the bottom edge as if they had been measured there.
            if (!std::isfinite(v) || v < yMin) {
                open = false;
                continue;
            }
            const QPointF at(xOf(std::min(longest, first + double(i) * c.stepSeconds)), yOf(v));
            if (open)
                path.lineTo(at);
            else
                path.moveTo(at);
            open = true;
        }
        p.setPen(QPen(colour, 1.5));
        p.drawPath(path);
        if (std::isfinite(c.integrated)) {
            p.setPen(QPen(colour, 1, Qt::DotLine));
            p.drawLine(QPointF(plot.left(), yOf(c.integrated)), QPointF(plot.right(), yOf(c.integrated)));
        }
        // The true-peak maximum: a small triangle on the plot's top edge
        // where it lies, with its level.
        if (std::isfinite(c.truePeakSeconds) && std::isfinite(c.truePeakDb)) {
            // A peak that lies after the last drawn reading is marked at the right edge.
            const double x = xOf(std::min(longest, c.truePeakSeconds));
            const QPointF tip(x, plot.top() + 7);
            const QPointF marker[] = {tip, {x - 5, double(plot.top())}, {x + 5, double(plot.top())}};
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPolygon(marker, 3);
            // The painter keeps its brush between calls, so without this reset the next curve's
            // path would be filled with this colour.
            p.setBrush(Qt::NoBrush);
            p.setPen(colour);
            const QString label = QStringLiteral("TP ") + number(c.truePeakDb);
            const double w = fm.horizontalAdvance(label) + 4;
            // Near the right edge the label moves left until it ends inside the plot.
            const double lx = std::min(x + 6, plot.right() - w);
            p.drawText(QRectF(lx, plot.top() + 1 + row * line, w, line), Qt::AlignLeft | Qt::AlignVCenter, label);
        }
    };
    // Later drawing covers earlier: "after" lies over "before", and the target line over both.
    drawCurve(m_before, beforeColour, 0);
    drawCurve(m_after, afterColour, 1);
    if (std::isfinite(m_target)) {
        p.setPen(QPen(targetColour, 1.5, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), yOf(m_target)), QPointF(plot.right(), yOf(m_target)));
    }

    // Legend, one line below the title: what each line is, with the
    // integrated loudness and the true-peak maximum.
    int x = 0;
    const int y = line + 2;
    // Each call moves the shared x past its sample line and text, so an entry left out leaves no
    // gap: a text 200 wide moves it by 20 + 200 + 14 = 234.
    const auto legend = [&](const QColor &colour, Qt::PenStyle style, const QString &text) {
        p.setPen(QPen(colour, 2, style));
        p.drawLine(x, y + line / 2, x + 16, y + line / 2);
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRect(x + 20, y, fm.horizontalAdvance(text) + 2, line), Qt::AlignVCenter, text);
        x += 20 + fm.horizontalAdvance(text) + 14;
    };
    if (!m_before.isEmpty())
        legend(beforeColour, Qt::SolidLine,
               tr("Before: %1 LUFS, TP max %2 dBTP").arg(number(m_before.integrated), number(m_before.truePeakDb)));
    if (!m_after.isEmpty())
        legend(afterColour, Qt::SolidLine,
               tr("After: %1 LUFS, TP max %2 dBTP").arg(number(m_after.integrated), number(m_after.truePeakDb)));
    if (std::isfinite(m_target))
        legend(targetColour, Qt::DashLine, tr("Target %1 LUFS").arg(number(m_target)));
}
