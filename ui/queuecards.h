#pragma once

#include "tickresults.h"

#include <QHash>

#include <functional>

class QTabWidget;
class QVBoxLayout;
class QWidget;
class QueueFileWidget;

// The cards of the queued files, one QueueFileWidget per file (a child of
// the window), in the queue list or in the Done or Error tab, and the titles
// of those two tabs. It shows what the queue scheduler's tick reports and
// decides nothing itself.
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
