#include "ui/qclickablelabel.h"

#include <QEvent>
#include <QMouseEvent>

QClickableLabel::QClickableLabel(QWidget *parent)
    : QLabel(parent)
{
}

QClickableLabel::QClickableLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

bool QClickableLabel::event(QEvent *event)
{
    // A new widget asks to be polished soon; one nobody sees is polished
    // when it is shown or measured instead (with a style sheet a polish
    // costs every label a rule cache, and a list holds thousands of them).
    if (event->type() == QEvent::PolishRequest && !isVisible())
        return true;
    return QLabel::event(event);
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
