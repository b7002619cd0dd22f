#pragma once

#include <QLabel>

// A label that reports presses and double clicks of the left and right
// buttons, so the parts of a card can forward clicks to whoever owns it.
// Those clicks stop at the label; other buttons behave as on a QLabel.
class QClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit QClickableLabel(QWidget *parent = nullptr);
    explicit QClickableLabel(const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    // buttonN is the toolkit's button number (left 1, right 2).
    void clickedEx(int buttonN, bool doubleClick);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Emits clickedEx for a left or right button and takes the event; false
    // for any other button.
    bool report(QMouseEvent *event, bool doubleClick);
};
