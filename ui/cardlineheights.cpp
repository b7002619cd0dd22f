#include "ui/cardlineheights.h"

#include <QWidget>

void CardLineHeights::stamp(const QWidget *card)
{
    const QStyle *style = card->style();
    const QString fontKey = card->font().key();
    if (style == m_style && fontKey == m_fontKey)
        return;
    m_style = style;
    m_fontKey = fontKey;
    m_heights.clear();
}

std::optional<int> CardLineHeights::find(const QWidget *card, quint64 shape)
{
    stamp(card);
    const auto found = m_heights.constFind(shape);
    if (found == m_heights.constEnd())
        return std::nullopt;
    return *found;
}

void CardLineHeights::store(const QWidget *card, quint64 shape, int height)
{
    // Checked again here, since this card may differ in style or font from the one last looked up.
    stamp(card);
    m_heights.insert(shape, height);
}
