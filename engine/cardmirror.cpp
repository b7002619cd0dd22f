#include "cardmirror.h"

#include "queuedfile.h"

#include <algorithm>
#include <iterator>

std::vector<int> CardMirror::beginTick(const std::vector<int> &changed, bool periodic)
{
    m_newThisTick = periodic || m_withoutCard.empty() ? 0 : maxNewCardsPerTick;
    std::vector<int> ids;
    ids.reserve(changed.size() + m_inLocalStage.size() + maxNewCardsPerTick);
    std::set_union(changed.begin(), changed.end(), m_inLocalStage.begin(), m_inLocalStage.end(),
                   std::back_inserter(ids));
    // The files still without a card come after all the changed ones of
    // this tick are known; among them the first in list order get theirs.
    std::vector<int> next;
    auto waiting = m_withoutCard.begin();
    for (int n = m_newThisTick; n < maxNewCardsPerTick && waiting != m_withoutCard.end(); ++n, ++waiting)
        next.push_back(*waiting);
    std::vector<int> all;
    all.reserve(ids.size() + next.size());
    std::set_union(ids.begin(), ids.end(), next.begin(), next.end(), std::back_inserter(all));
    return all;
}

bool CardMirror::needsPolling(const QueuedFile &file, int state)
{
    // A local stage runs on its own thread and reports its progress only
    // when polled; a stage left behind by a file that moved on is released
    // once it ends. A file whose stage is done waits for the pass, which
    // marks it when it moves on.
    return (state == FileState::PreProcessing && !file.preDone)
        || (state == FileState::PostProcessing && !file.postDone) || file.preProcessor || file.postProcessor;
}

void CardMirror::noteState(Entry &entry, int state)
{
    if (entry.knownState == FileState::Running)
        --m_running;
    if (state == FileState::Running)
        ++m_running;
    entry.knownState = state;
}

CardMirror::Entry *CardMirror::mirror(const QueuedFile &file, int state, CardChange &change)
{
    const int fileId = file.fileId;
    auto found = m_entries.find(fileId);
    if (found == m_entries.end())
        found = m_entries.emplace(fileId, Entry()).first;
    Entry &entry = found->second;
    noteState(entry, state);
    if (needsPolling(file, state))
        m_inLocalStage.insert(fileId);
    else
        m_inLocalStage.erase(fileId);

    change.fileId = fileId;
    if (!entry.hasCard) {
        if (m_newThisTick >= maxNewCardsPerTick) {
            m_withoutCard.insert(fileId);
            return nullptr;
        }
        ++m_newThisTick;
        m_withoutCard.erase(fileId);
        entry.hasCard = true;
        change.created = true;
        change.destination = QString::fromStdString(file.destination());
        change.source = QString::fromStdString(file.source());
    }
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

const CardMirror::Entry *CardMirror::find(int fileId) const
{
    const auto found = m_entries.find(fileId);
    return found == m_entries.end() || !found->second.hasCard ? nullptr : &found->second;
}

void CardMirror::forget(int fileId)
{
    const auto found = m_entries.find(fileId);
    if (found == m_entries.end())
        return;
    if (found->second.knownState == FileState::Running)
        --m_running;
    m_entries.erase(found);
    m_withoutCard.erase(fileId);
    m_inLocalStage.erase(fileId);
}
