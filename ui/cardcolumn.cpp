#include "ui/cardcolumn.h"

#include "ui/cardlistlayout.h"

#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Puts column where the form had formLayout, under the same object name.
void replaceLayout(QVBoxLayout *formLayout, CardListLayout *column)
{
    column->setObjectName(formLayout->objectName());
    auto *outer = qobject_cast<QLayout *>(formLayout->parent());
    const int index = outer ? outer->indexOf(formLayout) : -1;
    if (auto *grid = qobject_cast<QGridLayout *>(outer); grid && index >= 0) {
        int row = 0, col = 0, rowSpan = 1, columnSpan = 1;
        grid->getItemPosition(index, &row, &col, &rowSpan, &columnSpan);
        grid->takeAt(index);
        grid->addLayout(column, row, col, rowSpan, columnSpan);
    } else if (auto *box = qobject_cast<QBoxLayout *>(outer); box && index >= 0) {
        box->takeAt(index);
        box->insertLayout(index, column);
    } else {
        qFatal("CardColumn: the form's card layout must sit in a grid or box layout");
    }
    delete formLayout;
}

QScrollArea *scrollAreaOf(QWidget *area)
{
    for (QWidget *w = area ? area->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            return scroll->widget() == area ? scroll : nullptr;
    }
    return nullptr;
}

} // namespace

CardColumn::CardColumn(QVBoxLayout *formLayout, QObject *parent)
    : QObject(parent)
    , m_layout(new CardListLayout)
{
    replaceLayout(formLayout, m_layout);
    m_area = m_layout->parentWidget();
    m_scroll = scrollAreaOf(m_area);
    m_layout->setPlacedCallback([this] { scheduleVisibilityUpdate(); });
    if (m_scroll && m_scroll->widgetResizable())
        m_layout->setAreaFollowsMinimum(true);
    if (m_scroll) {
        m_scroll->viewport()->installEventFilter(this);
        // At once, so that no frame shows the new part of the list empty.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibility(); });
    }
}

CardColumn::~CardColumn()
{
    // The layout belongs to the form, which may outlive this.
    if (m_layout)
        m_layout->setPlacedCallback({});
}

bool CardColumn::contains(QWidget *card) const
{
    return card && card->parentWidget() == m_area && m_layout->indexOf(card) >= 0;
}

void CardColumn::append(QWidget *card)
{
    prepareCard(card);
    m_layout->addWidget(card);
}

void CardColumn::prepend(QWidget *card)
{
    prepareCard(card);
    m_layout->insertWidget(0, card);
}

void CardColumn::prepareCard(QWidget *card)
{
    // Explicitly hidden, so that the layout does not show it on its own;
    // hidden, it keeps its place in the column.
    card->hide();
    QSizePolicy policy = card->sizePolicy();
    if (!policy.retainSizeWhenHidden()) {
        policy.setRetainSizeWhenHidden(true);
        card->setSizePolicy(policy);
    }
}

void CardColumn::take(const std::vector<QWidget *> &sortedCards)
{
    if (sortedCards.empty())
        return;
    m_layout->takeWidgets(sortedCards);
    resizeArea();
    for (QWidget *card : sortedCards)
        card->hide();
    m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(),
                                 [&sortedCards](const QPointer<QWidget> &card) {
                                     return !card
                                         || std::binary_search(sortedCards.begin(), sortedCards.end(), card.data());
                                 }),
                  m_shown.end());
}

void CardColumn::resizeArea()
{
    if (!m_scroll || !m_scroll->widgetResizable())
        return;
    // As the scroll area sizes its widget: the visible part, or the area's
    // minimum when that is taller.
    const int height = std::max(m_scroll->viewport()->height(), m_area->minimumSizeHint().height());
    if (height != m_area->height())
        m_area->resize(m_area->width(), height);
}

void CardColumn::holdLayout()
{
    QLayout *top = m_area ? m_area->layout() : nullptr;
    if (m_layoutHeld || !top || !top->isEnabled())
        return;
    top->setEnabled(false);
    m_layoutHeld = true;
}

void CardColumn::releaseLayout()
{
    if (!m_layoutHeld)
        return;
    m_layoutHeld = false;
    QLayout *top = m_area->layout();
    top->setEnabled(true);
    // The requests that came meanwhile found the layout off: one pass for
    // all of them, now.
    top->invalidate();
    top->activate();
}

void CardColumn::scheduleVisibilityUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(this, &CardColumn::updateVisibility, Qt::QueuedConnection);
}

bool CardColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        scheduleVisibilityUpdate();
    return QObject::eventFilter(watched, event);
}

void CardColumn::updateVisibility()
{
    m_updatePending = false;
    if (!m_scroll || !m_area->isVisible())
        return; // again when the viewport is shown
    // The visible part and as much again above and below it, so that
    // scrolling by a page finds its cards ready.
    const QWidget *viewport = m_scroll->viewport();
    const QRect visible(m_area->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    const std::vector<QWidget *> wanted =
        m_layout->widgetsBetween(visible.top() - visible.height(), visible.bottom() + visible.height());

    std::vector<QWidget *> sortedWanted = wanted;
    std::sort(sortedWanted.begin(), sortedWanted.end());
    QList<QPointer<QWidget>> shown;
    shown.reserve(qsizetype(wanted.size()));
    // Each card shown or hidden tells the column's layout; one pass
    // afterwards does for all of them.
    QLayout *top = m_area->layout();
    const bool enabled = top && top->isEnabled();
    if (top)
        top->setEnabled(false);
    bool changed = false;
    for (const QPointer<QWidget> &card : m_shown) {
        if (card && card->parentWidget() == m_area && !card->isHidden()
            && !std::binary_search(sortedWanted.begin(), sortedWanted.end(), card.data())) {
            card->hide();
            changed = true;
        }
    }
    for (QWidget *card : wanted) {
        if (card->isHidden()) {
            card->show();
            changed = true;
        }
        shown.append(card);
    }
    if (top) {
        top->setEnabled(enabled);
        if (changed)
            top->invalidate();
    }
    m_shown.swap(shown);
}
