#pragma once

#include "tickresults.h"

#include <QHash>
#include <QString>

#include <functional>

class QTabWidget;
class QueuedFile;
class QVBoxLayout;
class QWidget;
class QueueFileWidget;

// The cards of the queued files, one QueueFileWidget per file (a child of
// the window), in the queue list or in the Done or Error tab, the titles of
// those two tabs, and what a card's context menu offers. It shows what the
// queue scheduler's tick reports and decides nothing about the files.
class QueueCards final
{
public:
    // wire connects a new card's signals to the window.
    QueueCards(QWidget *owner, QVBoxLayout *queueList, QVBoxLayout *doneTab, QVBoxLayout *errorTab,
               QTabWidget *tabs, std::function<void(QueueFileWidget *)> wire);
    QueueCards(const QueueCards &) = delete;
    QueueCards &operator=(const QueueCards &) = delete;

    // A new card, in no layout yet.
    QueueFileWidget *create(int fileId);
    QueueFileWidget *find(int fileId) const { return m_byId.value(fileId, nullptr); }
    // Takes the card out of every list and deletes it later (its own context
    // menu may be what asked).
    void remove(QueueFileWidget *card);

    void apply(const CardChange &change);
    // "Done (n)" and "Error (n)", or the bare names for 0.
    void showCounts(const FinishedCounts &counts);
    void resetTabTitles();

    // What a card's context menu offers for a file in its state. The click
    // handler asks again when an item is chosen: the menu stays open while
    // the queue goes on, so the file may have moved on meanwhile.
    struct MenuOffer
    {
        bool pause = false;
        QString pauseText;
        bool output = false;
        bool submit = false;
        QString submitText;
        bool remove = false;
        QString removeText;
    };
    static MenuOffer menuOffer(const QueuedFile &file);
    // The card's menu items as offered; the source item is always there.
    static void showMenuOffer(QueueFileWidget &card, const MenuOffer &offer);

private:
    void takeOutOfLayouts(QueueFileWidget &card);
    static void addAtTop(QVBoxLayout *layout, QueueFileWidget *card);

    QWidget *m_owner;
    QVBoxLayout *m_queueList;
    QVBoxLayout *m_doneTab;
    QVBoxLayout *m_errorTab;
    QTabWidget *m_tabs;
    std::function<void(QueueFileWidget *)> m_wire;
    QHash<int, QueueFileWidget *> m_byId;
};
