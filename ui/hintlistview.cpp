/*
 * Paints the hint over the base class's own drawing while the view has no rows under its root
 * index.
 */
#include "ui/hintlistview.h"

#include <QPainter>

HintListView::HintListView(QWidget *parent)
    : QListView(parent)
{
}

void HintListView::setHint(const QString &hint)
{
    m_hint = hint;
    viewport()->update();
}

void HintListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // A view without a model counts as empty too, so it shows the hint.
    if (m_hint.isEmpty() || (model() && model()->rowCount(rootIndex()) > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QRect room = viewport()->rect().adjusted(12, 12, -12, -12);
    painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, m_hint);
}
