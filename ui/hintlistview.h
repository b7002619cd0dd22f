#pragma once

#include <QListView>
#include <QString>

// A list that says what to do while it is empty ("Drop audio files here or
// press Add files…"), in the list's own place, in the disabled text colour.
class HintListView : public QListView
{
    Q_OBJECT

public:
    explicit HintListView(QWidget *parent = nullptr);

    void setHint(const QString &hint);
    QString hint() const { return m_hint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_hint;
};
