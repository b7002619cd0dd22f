#include "cardmirror.h"

#include "queuedfile.h"

void CardMirror::beginTick()
{
    ++m_tick;
    m_newThisTick = 0;
}

CardMirror::Entry *CardMirror::mirror(const QueuedFile &file, int state, CardChange &change)
{
    auto found = m_entries.find(file.fileId);
    change.fileId = file.fileId;
    if (found == m_entries.end()) {
        if (m_newThisTick >= maxNewCardsPerTick)
            return nullptr;
        ++m_newThisTick;
        found = m_entries.emplace(file.fileId, Entry()).first;
        change.created = true;
        change.destination = QString::fromStdString(file.destination());
        change.source = QString::fromStdString(file.source());
    }
    Entry &entry = found->second;
    entry.seenAtTick = m_tick;
    if (entry.shownState != state) {
        entry.shownState = state;
        change.status = QString::fromLatin1(QueuedFile::stateName(state));
    }
    // The texts are compared as they come from the record; only a change is
    // converted and handed on.
    std::string text = file.details();
    if (text != entry.details) {
        change.details = QString::fromStdString(text);
        entry.details.swap(text);
    }
    text = file.errorMessage();
    if (text != entry.error) {
        change.error = QString::fromStdString(text);
        entry.error.swap(text);
    }
    return &entry;
}

void CardMirror::endTick(std::size_t fileCount)
{
    if (m_entries.size() <= fileCount)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.seenAtTick != m_tick)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

const CardMirror::Entry *CardMirror::find(int fileId) const
{
    const auto found = m_entries.find(fileId);
    return found == m_entries.end() ? nullptr : &found->second;
}
