#include "qclickablelabel.h"

#include <QMouseEvent>

QClickableLabel::QClickableLabel(QWidget *parent)
    : QLabel(parent)
{
}

QClickableLabel::QClickableLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

void QClickableLabel::mousePressEvent(QMouseEvent *event)
{
    if (!report(event, false))
        QLabel::mousePressEvent(event);
}

void QClickableLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!report(event, true))
        QLabel::mouseDoubleClickEvent(event);
}

bool QClickableLabel::report(QMouseEvent *event, bool doubleClick)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return false;
    Q_EMIT clickedEx(int(button), doubleClick);
    // Taken here: a plain label would let the click through to its parent,
    // and a card that forwards clickedEx would then report it twice.
    event->accept();
    return true;
}
