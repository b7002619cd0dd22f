/*
 * Counts changes and collects marked file IDs until take() swaps them out; mark() releases m_mutex
 * before the notice.
 */
#include "queue/changedfiles.h"

void ChangedFiles::mark(int fileId)
{
    ++m_generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(fileId);
    }
    if (m_notice)
        m_notice();
}

std::vector<int> ChangedFiles::take()
{
    std::vector<int> ids;
    std::lock_guard<std::mutex> lock(m_mutex);
    ids.swap(m_ids);
    return ids;
}
