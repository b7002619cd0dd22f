#pragma once

#include "engine/tickresults.h"

#include "ui/cardlineheights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CardColumn;
class QTabWidget;
class QTimer;
class QueuedFile;
class QVBoxLayout;
class QWidget;
class QueueFileWidget;

// The cards of the queued files, one QueueFileWidget per file, in the queue
// list or in the Done or Error tab, the titles of those two tabs, and what
// a card's context menu offers. It shows what the queue scheduler's tick
// reports and decides nothing about the files.
//
// The three lists are CardColumns (which take the place of the form's
// layouts, under the same names). The changes of a tick are applied in
// batches: every card made or moved first gets its new look, then each list
// gives up its leaving cards in one walk and takes the arriving ones, and
// the lists are laid out once afterwards. A batch lasts at most sliceMs;
// what a tick brings beyond that (a drop of thousands of files) follows in
// the next rounds of the event loop, in the same order, so the window never
// freezes while cards are made.
class QueueCards final
{
    Q_DECLARE_TR_FUNCTIONS(QueueCards)

public:
    // wire connects a new card's signals to the window.
    QueueCards(QWidget *owner, QVBoxLayout *queueList, QVBoxLayout *doneTab, QVBoxLayout *errorTab,
               QTabWidget *tabs, std::function<void(QueueFileWidget *)> wire);
    ~QueueCards();
    QueueCards(const QueueCards &) = delete;
    QueueCards &operator=(const QueueCards &) = delete;

    // The layouts in the form's place (objects "verticalLayout",
    // "verticalLayoutDone" and "verticalLayoutError").
    QVBoxLayout *queueList() const;
    QVBoxLayout *doneTab() const;
    QVBoxLayout *errorTab() const;

    // A new card, hidden and in no layout yet.
    QueueFileWidget *create(int fileId);
    QueueFileWidget *find(int fileId) const { return m_byId.value(fileId, nullptr); }
    // Takes the card out of every list and deletes it later (its own context
    // menu may be what asked).
    void remove(QueueFileWidget *card);
    // The same for many cards, with one walk over each list.
    void remove(const std::vector<int> &fileIds);

    static constexpr int sliceMs = 20;
    // While a backlog lasts, the lists are laid out at least this often.
    static constexpr int heldLayoutMs = 200;

    // The changes of one tick, in order (after any still waiting).
    void apply(const std::vector<CardChange> &changes);
    // "Done (n)" and "Error (n)", or the bare names for 0. The cards keep
    // the titles at the number of cards in each tab themselves, whenever a
    // card comes or goes.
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
    enum class List { None, Queue, Done, Error };
    struct Arrival
    {
        QueueFileWidget *card;
        List list;
    };

    void applyBacklog();
    void dropBacklogOf(const std::vector<int> &fileIds);
    void applyOne(const CardChange &change);
    void moveTo(QueueFileWidget *card, List list);
    void finishBatch();
    // The list a card was put in; with lookInLists, also one it was put in
    // by someone else.
    List listOf(QueueFileWidget *card, bool lookInLists) const;
    CardColumn *column(List list) const;
    // Records where a card is (None: out of every list, nullopt: forgotten)
    // and keeps the tab titles' counts.
    void track(QueueFileWidget *card, std::optional<List> list);
    void showTabCounts();

    QWidget *m_owner;
    std::unique_ptr<CardColumn> m_queueList;
    std::unique_ptr<CardColumn> m_doneTab;
    std::unique_ptr<CardColumn> m_errorTab;
    QTabWidget *m_tabs;
    std::function<void(QueueFileWidget *)> m_wire;
    // Shared with the cards, which may outlive this object as children of
    // the window's widgets.
    std::shared_ptr<CardLineHeights> m_lineHeights;
    QHash<int, QueueFileWidget *> m_byId;
    // Where each card was put; checked against the list itself.
    QHash<QueueFileWidget *, List> m_listOf;
    int m_inList[4] = {0, 0, 0, 0}; // cards per List
    bool m_countsChanged = false;
    // The batch being applied.
    QHash<QueueFileWidget *, List> m_leaving;
    std::vector<Arrival> m_arriving;
    // Changes not applied yet, oldest first, and the timer of the next slice.
    std::deque<CardChange> m_backlog;
    std::unique_ptr<QTimer> m_nextSlice;
    QElapsedTimer m_layoutHeldFor; // since the lists were last laid out during a backlog
};
