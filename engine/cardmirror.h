#pragma once

#include "engine/cardprogress.h"
#include "queue/queuestates.h"
#include "engine/tickresults.h"

#include <QtGlobal>

#include <functional>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QueuedFile;

// What each file's card shows, kept per file ID, so that the queue tick
// looks only at the files that changed since the last tick (the queue
// reports them), those in a local stage (whose workers it polls) and the
// next ones still waiting for their card, and reports a card only when it
// must change. A queue of ten thousand waiting files costs a tick nothing.
class CardMirror final
{
public:
    // New cards per tick: building a card costs the window about a tenth of
    // a millisecond, so a drop of thousands of files gets its cards over the
    // next ticks (ten thousand in four seconds) rather than in one tick that
    // freezes the window; the window makes them in slices of its own.
    static constexpr int maxNewCardsPerTick = 250;

    enum class Place { QueueList, DoneTab, ErrorTab };

    struct Entry
    {
        int shownState = 0; // state whose name the status label shows
        QString details; // the line the card shows
        int permille = -2; // the bar's position (-1: no figure); -2 before the first
        StepRate rate;
        std::string error;
        int actedState = FileState::Waiting; // the state the card last acted on
        Place place = Place::QueueList;
        bool hasCard = false;
        int knownState = 0; // the file's state when the tick last looked
    };

    // Starts a tick with the files the queue reports as changed (list
    // order); returns the IDs to look at this tick, in list order. A tick
    // that comes between the periodic ones (woken by a change) makes no
    // new cards while a batch is under way, so that a large drop gets its
    // cards at the pace of the period however busy the queue is.
    std::vector<int> beginTick(const std::vector<int> &changed, bool periodic = true);
    // Puts into change what the file's card must change to show state and
    // the file's texts, and returns the file's entry. Null, with no change,
    // for a file without a card once this tick has made its share of new
    // cards; it gets one on a later tick.
    Entry *mirror(const QueuedFile &file, int state, CardChange &change);

    // A file with the service, as the ticks have seen them.
    bool anyRunning() const { return m_running > 0; }
    // Files whose local stage the ticks poll for its progress.
    bool anyInLocalStage() const { return !m_inLocalStage.empty(); }
    // Files seen that did not get their card yet (a later tick makes it).
    bool anyWithoutCard() const { return !m_withoutCard.empty(); }
    // A file waiting, in a local stage or with the service: the batch is
    // not over.
    bool anyPending() const { return m_pending > 0; }
    int pendingCount() const { return m_pending; }

    // The steady clock (milliseconds) the speeds and times left are taken
    // with.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // The entry of a file that has a card.
    const Entry *find(int fileId) const;
    // A file that left the list.
    void forget(int fileId);

private:
    void noteState(Entry &entry, int state);
    static bool needsPolling(const QueuedFile &file, int state);

    std::unordered_map<int, Entry> m_entries;
    std::set<int> m_withoutCard;     // seen, no card yet
    std::set<int> m_inLocalStage;    // stepped on every tick
    int m_running = 0;
    int m_pending = 0;
    int m_newThisTick = 0;
    std::function<qint64()> m_clock;
};
