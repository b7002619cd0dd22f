#pragma once

#include <QRect>
#include <QVBoxLayout>

#include <functional>
#include <vector>

class QWidget;

// The column of cards in the queue list and in the Done and Error tabs. A
// QVBoxLayout works out every item afresh on each layout pass and places
// each one again; with thousands of cards that is tens of milliseconds per
// pass. A long column in a scroll area gets exactly its minimum height, and
// then every card sits at its minimum height right below the one before:
// this layout adds the sizes up in one walk and moves only the cards whose
// place changed, so adding cards at the end touches only those.
//
// Any other column (a short one that is spread over a taller area, one with
// spacers, stretch or alignment of its own items, or whose spacing the style
// leaves to the controls) is laid out by QVBoxLayout itself, as before.
class CardListLayout final : public QVBoxLayout
{
public:
    CardListLayout() = default;

    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    void invalidate() override;
    QLayoutItem *takeAt(int index) override;

    // The widget the column is in always gets at least the column's minimum
    // height (a resizable scroll area's widget): a pass with less room is
    // one on the way to the new size, and the items are placed at their
    // minimum heights then instead of being squeezed.
    void setAreaFollowsMinimum(bool follows) { m_areaFollowsMinimum = follows; }

    // Called at the end of every placement (inside the layout pass: do not
    // show, hide or resize widgets from it).
    void setPlacedCallback(std::function<void()> placed) { m_placed = std::move(placed); }
    // The widgets whose place overlaps [top, bottom] (the layout's
    // coordinates) after the last placement, in order.
    std::vector<QWidget *> widgetsBetween(int top, int bottom) const;
    // Takes every item whose widget is in the sorted list out of the
    // column in one walk (QLayout::removeWidget looks at every item for each
    // widget). The widgets stay where they are.
    void takeWidgets(const std::vector<QWidget *> &sortedWidgets);

private:
    struct Row
    {
        QWidget *widget;
        int top;
        int height;
    };
    // The one walk over the items; false when the column needs QVBoxLayout.
    bool measure() const;

    // Valid from a walk until the next invalidate().
    mutable bool m_measured = false;
    mutable bool m_plain = false;
    mutable Qt::Orientations m_expanding;
    mutable std::vector<Row> m_rows;
    mutable QSize m_hint;
    mutable QSize m_minimum;
    mutable QSize m_maximum;
    // The rows' tops are those of the last placement.
    mutable bool m_rowsPlaced = false;
    std::function<void()> m_placed;
    bool m_areaFollowsMinimum = false;
    // Where the last placement put each widget, by position.
    std::vector<std::pair<QWidget *, QRect>> m_lastPlaced;
};
