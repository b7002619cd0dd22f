#pragma once

#include "ui/queuefilewidget.h"

#include <QLabel>
#include <QLatin1String>

// A card makes its lines and buttons when it is first shown; the tests also
// look at cards nobody has seen (in a tab not on top, or never shown).
template<typename Part = QLabel>
Part *cardPart(QueueFileWidget *card, const char *name)
{
    card->ensureLines();
    return card->findChild<Part *>(QLatin1String(name));
}
