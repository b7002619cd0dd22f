#include "engine/cardmirror.h"

#include "queue/queuedfile.h"

#include <QElapsedTimer>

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

namespace {

bool isPending(int state)
{
    return state == FileState::Waiting || state == FileState::PreProcessing || state == FileState::Running
        || state == FileState::PostProcessing;
}

qint64 steadyMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

void CardMirror::noteState(Entry &entry, int state)
{
    if (entry.knownState == FileState::Running)
        --m_running;
    if (isPending(entry.knownState))
        --m_pending;
    if (state == FileState::Running)
        ++m_running;
    if (isPending(state))
        ++m_pending;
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
        change.name = cardprogress::displayName(QString::fromStdString(file.originalSource()));
    }
    if (entry.shownState != state) {
        entry.shownState = state;
        change.status = QueuedFile::displayStateName(state);
    }
    // The line is made of the numbers of the step; only a change is handed on.
    const StepProgress progress = file.progress();
    entry.rate.sample(progress, m_clock ? m_clock() : steadyMs());
    CardProgressLine line = cardprogress::describe(state, file.details(), progress, entry.rate);
    if (line.text != entry.details) {
        change.details = line.text;
        entry.details.swap(line.text);
    }
    if (line.permille != entry.permille) {
        change.progress = line.permille;
        entry.permille = line.permille;
    }
    std::string text = file.errorMessage();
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
    if (isPending(found->second.knownState))
        --m_pending;
    m_entries.erase(found);
    m_withoutCard.erase(fileId);
    m_inLocalStage.erase(fileId);
}
