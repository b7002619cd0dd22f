#pragma once

#include "queuestates.h"
#include "tickresults.h"

#include <QtGlobal>

#include <cstddef>
#include <string>
#include <unordered_map>

class QueuedFile;

// What each file's card shows, kept per file ID so that the queue tick
// reports a card only when its file has changed: with a thousand files a
// tick must cost next to nothing for the ones that did not.
class CardMirror final
{
public:
    // Building a card costs the window a fraction of a millisecond; a drop
    // of a thousand files would freeze it for a quarter of a second if every
    // card came in one tick. The rest follow on the next ticks.
    static constexpr int maxNewCardsPerTick = 50;

    enum class Place { QueueList, DoneTab, ErrorTab };

    struct Entry
    {
        int shownState = 0; // state whose name the status label shows
        std::string details;
        std::string error;
        int actedState = FileState::Waiting; // the state the card last acted on
        Place place = Place::QueueList;
        quint64 seenAtTick = 0;
    };

    void beginTick();
    // Puts into change what the file's card must change to show state and
    // the file's texts, and returns the file's entry. Null, with no change,
    // for a file seen for the first time once this tick has made its share
    // of new cards.
    Entry *mirror(const QueuedFile &file, int state, CardChange &change);
    // After a tick over fileCount files: forgets the files that left the list.
    void endTick(std::size_t fileCount);

    const Entry *find(int fileId) const;
    void forget(int fileId) { m_entries.erase(fileId); }

private:
    std::unordered_map<int, Entry> m_entries;
    quint64 m_tick = 0;
    int m_newThisTick = 0;
};
