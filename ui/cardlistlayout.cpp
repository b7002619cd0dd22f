#include "ui/cardlistlayout.h"

#include <QWidget>

#include <algorithm>

namespace {

// Below this many items QVBoxLayout's own pass is cheap enough.
constexpr int smallColumn = 64;

// QBoxLayout's rule for the largest width of a vertical box.
void maximumWidthRule(int &max, bool &expanding, int itemMax, bool itemExpanding)
{
    if (expanding) {
        if (itemExpanding)
            max = std::max(max, itemMax);
    } else {
        max = itemMax;
    }
    expanding = expanding || itemExpanding;
}

int saturatedSum(int a, int b)
{
    return int(std::min<qint64>(qint64(a) + b, QLAYOUTSIZE_MAX));
}

} // namespace

bool CardListLayout::measure() const
{
    if (m_measured)
        return m_plain;
    m_measured = true;
    m_plain = false;
    m_rowsPlaced = false;
    m_rows.clear();
    const int n = count();
    const int spacing = this->spacing();
    if (n <= smallColumn || spacing < 0 || direction() != TopToBottom)
        return false;

    // QBoxLayout's sums, for a column of visible (or place-keeping) widgets
    // with no stretch, alignment or height-for-width of their own.
    m_rows.reserve(std::size_t(n));
    int hintWidth = 0;
    int minimumWidth = 0;
    int maximumWidth = QLAYOUTSIZE_MAX;
    bool widthExpanding = false;
    bool heightExpanding = false;
    int hintHeight = 0;
    int minimumHeight = 0;
    int maximumHeight = 0;
    for (int i = 0; i < n; ++i) {
        QLayoutItem *item = itemAt(i);
        QWidget *widget = item->widget();
        if (!widget || item->isEmpty() || item->alignment() || stretch(i) > 0 || item->hasHeightForWidth())
            return false;
        const QSize hint = item->sizeHint();
        const QSize minimum = item->minimumSize();
        const QSize maximum = item->maximumSize();
        const Qt::Orientations expanding = item->expandingDirections();
        const int gap = i > 0 ? spacing : 0;
        m_rows.push_back(Row{widget, 0, minimum.height()});
        hintHeight = saturatedSum(hintHeight, hint.height() + gap);
        minimumHeight = saturatedSum(minimumHeight, minimum.height() + gap);
        maximumHeight = saturatedSum(maximumHeight, maximum.height() + gap);
        hintWidth = std::max(hintWidth, hint.width());
        minimumWidth = std::max(minimumWidth, minimum.width());
        maximumWidthRule(maximumWidth, widthExpanding, maximum.width(), expanding & Qt::Horizontal);
        heightExpanding = heightExpanding || (expanding & Qt::Vertical);
    }
    m_expanding = (widthExpanding ? Qt::Horizontal : Qt::Orientations()) | (heightExpanding ? Qt::Vertical : Qt::Orientations());
    const QMargins margins = contentsMargins();
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    m_minimum = QSize(minimumWidth, minimumHeight);
    m_maximum = QSize(maximumWidth, maximumHeight).expandedTo(m_minimum);
    m_hint = QSize(hintWidth, hintHeight).expandedTo(m_minimum).boundedTo(m_maximum) + extra;
    m_minimum += extra;
    m_maximum = (m_maximum + extra).boundedTo(QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX));
    m_plain = true;
    return true;
}

void CardListLayout::invalidate()
{
    m_measured = false;
    QVBoxLayout::invalidate();
}

QLayoutItem *CardListLayout::takeAt(int index)
{
    // The positions after it change, and the widget may come back.
    m_lastPlaced.clear();
    return QVBoxLayout::takeAt(index);
}

QSize CardListLayout::sizeHint() const
{
    return measure() ? m_hint : QVBoxLayout::sizeHint();
}

QSize CardListLayout::minimumSize() const
{
    return measure() ? m_minimum : QVBoxLayout::minimumSize();
}

QSize CardListLayout::maximumSize() const
{
    if (!measure())
        return QVBoxLayout::maximumSize();
    QSize size = m_maximum;
    if (alignment() & Qt::AlignHorizontal_Mask)
        size.setWidth(QLAYOUTSIZE_MAX);
    if (alignment() & Qt::AlignVertical_Mask)
        size.setHeight(QLAYOUTSIZE_MAX);
    return size;
}

Qt::Orientations CardListLayout::expandingDirections() const
{
    return measure() ? m_expanding : QVBoxLayout::expandingDirections();
}

bool CardListLayout::hasHeightForWidth() const
{
    return measure() ? false : QVBoxLayout::hasHeightForWidth();
}

void CardListLayout::setGeometry(const QRect &rect)
{
    bool placedHere = false;
    if (measure()) {
        const QRect area = alignment() ? alignmentRect(rect) : rect;
        const QMargins margins = contentsMargins();
        const QRect inner = area.marginsRemoved(margins);
        // A column given exactly its minimum height, as a scroll area gives
        // a long one, has every item at its minimum height, one below the
        // other (QBoxLayout comes to the same); any other height spreads or
        // squeezes the items, which QBoxLayout does, unless the squeeze is
        // only on the way to a taller area.
        const int minimumHeight = m_minimum.height() - margins.top() - margins.bottom();
        if (inner.height() == minimumHeight || (m_areaFollowsMinimum && inner.height() < minimumHeight)) {
            QLayout::setGeometry(rect);
            const int spacing = this->spacing();
            int y = inner.y();
            m_lastPlaced.resize(m_rows.size(), {nullptr, QRect()});
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                Row &row = m_rows[i];
                row.top = y;
                const QRect place(inner.x(), y, inner.width(), row.height);
                y += row.height + spacing;
                // A card already there is left alone: appending cards moves
                // none. Known from the last placement without touching it.
                std::pair<QWidget *, QRect> &last = m_lastPlaced[i];
                if (last.first == row.widget && last.second == place)
                    continue;
                last = {row.widget, place};
                if (row.widget->geometry() != place)
                    row.widget->setGeometry(place);
            }
            m_rowsPlaced = true;
            placedHere = true;
        }
    }
    if (!placedHere) {
        QVBoxLayout::setGeometry(rect);
        m_rowsPlaced = false;
        m_lastPlaced.clear();
    }
    if (m_placed)
        m_placed();
}

std::vector<QWidget *> CardListLayout::widgetsBetween(int top, int bottom) const
{
    std::vector<QWidget *> found;
    if (m_measured && m_plain && m_rowsPlaced) {
        // The rows are in order and do not overlap: from the first one that
        // ends below top, on while they start above bottom.
        auto row = std::partition_point(m_rows.begin(), m_rows.end(),
                                        [top](const Row &r) { return r.top + r.height <= top; });
        for (; row != m_rows.end() && row->top <= bottom; ++row)
            found.push_back(row->widget);
        return found;
    }
    for (int i = 0; i < count(); ++i) {
        QWidget *widget = itemAt(i)->widget();
        if (!widget)
            continue;
        const QRect place = widget->geometry();
        if (place.bottom() >= top && place.top() <= bottom)
            found.push_back(widget);
    }
    return found;
}

void CardListLayout::takeWidgets(const std::vector<QWidget *> &sortedWidgets)
{
    if (sortedWidgets.empty())
        return;
    for (int i = count() - 1; i >= 0; --i) {
        QWidget *widget = itemAt(i)->widget();
        if (widget && std::binary_search(sortedWidgets.begin(), sortedWidgets.end(), widget))
            delete takeAt(i);
    }
    invalidate();
}
