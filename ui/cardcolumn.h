#pragma once

#include "ui/cardlistlayout.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// One column of queue cards (the queue list, the Done tab or the Error tab)
// inside its scroll area. The form's empty QVBoxLayout is replaced by a
// CardListLayout of the same name, and a card is shown only while it is
// near the visible part of the scroll area: a hidden card keeps its place
// but costs no style polish, no show and no painting, which with thousands
// of cards is most of what a card costs the window.
class CardColumn final : public QObject
{
    Q_OBJECT

public:
    // formLayout: the form's (empty) layout, which this replaces and deletes.
    explicit CardColumn(QVBoxLayout *formLayout, QObject *parent = nullptr);
    ~CardColumn() override;

    CardListLayout *layout() const { return m_layout; }
    // The widget the cards of this column are children of.
    QWidget *area() const { return m_area; }
    // Walks the column: not for every tick.
    bool contains(QWidget *card) const;

    // Appends a card (shown once it comes near the visible part).
    void append(QWidget *card);
    // Puts a card first (the finished files' lists show the newest first).
    void prepend(QWidget *card);
    // Takes the cards out, all in one walk over the column (sorted
    // pointers); they are hidden and stay children of the area.
    void take(const std::vector<QWidget *> &sortedCards);
    // Shows the cards near the visible part and hides those that left it,
    // after the current layout pass.
    void scheduleVisibilityUpdate();
    // While cards are made over several slices: no layout pass between two
    // of them (each walks the whole column); release lays the column out.
    void holdLayout();
    void releaseLayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepareCard(QWidget *card);
    void updateVisibility();
    // After cards went: the area takes its new height at once, so that the
    // coming layout pass is the only one (it would otherwise run once at the
    // old height, spreading the cards over it, and again once the scroll
    // area has resized the area).
    void resizeArea();

    QPointer<CardListLayout> m_layout;
    QWidget *m_area = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<QPointer<QWidget>> m_shown; // shown by this column, in order
    bool m_updatePending = false;
    bool m_layoutHeld = false;
};
