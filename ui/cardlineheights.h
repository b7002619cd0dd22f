#pragma once

#include <QHash>
#include <QString>

#include <optional>

class QStyle;
class QWidget;

// How tall a queue card's lines are, by what they show, measured on a real
// card once and shared by every card of a window: a card nobody has seen
// yet knows its height without making its lines. (With a style sheet each
// of a card's eleven widgets holds a rule cache from the moment it is made;
// ten thousand cards would hold more than a gigabyte.)
//
// A shape is what the height depends on: which lines and buttons are shown
// and how many text lines each label has. The heights belong to one style
// and font; a card of another starts the table again.
class CardLineHeights final
{
public:
    std::optional<int> find(const QWidget *card, quint64 shape);
    void store(const QWidget *card, quint64 shape, int height);

private:
    // Clears the table when the card's style or font is not the one it holds.
    void stamp(const QWidget *card);

    const QStyle *m_style = nullptr;
    QString m_fontKey;
    QHash<quint64, int> m_heights;
};
