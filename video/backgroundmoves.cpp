/*
 * Runs file moves on the global thread pool and keeps each one's future and cancel flag in a map
 * under the caller's key. An entry stays after its move has ended until takeFinished() collects it
 * or abandonAll() drops it, and start() refuses the key until then. The map has no lock; workers
 * share only the flag.
 */
#include "video/backgroundmoves.h"

#include "video/filemover.h"

#include <QtConcurrent/QtConcurrentRun>

BackgroundMoves::~BackgroundMoves()
{
    abandonAll();
}

void BackgroundMoves::abandonAll()
{
    for (auto &entry : m_moves)
        entry.second.cancel->store(true);
    // Every flag is set before the first wait, so the copies wind down together.
    for (auto &entry : m_moves)
        entry.second.result.waitForFinished();
    m_moves.clear();
}

bool BackgroundMoves::start(qint32 key, const QString &source, const QString &target)
{
    if (contains(key))
        return false;
    // The worker's lambda co-owns the flag, keeping the pointer given to move() valid.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    QFuture<QString> result = QtConcurrent::run([source, target, cancel] {
        return FileMover::move(source, target, cancel.get());
    });
    m_moves.emplace(key, Move{result, cancel});
    return true;
}

std::vector<std::pair<qint32, QString>> BackgroundMoves::takeFinished()
{
    std::vector<std::pair<qint32, QString>> done;
    for (auto it = m_moves.begin(); it != m_moves.end();) {
        if (!it->second.result.isFinished()) {
            ++it;
            continue;
        }
        done.emplace_back(it->first, it->second.result.result());
        it = m_moves.erase(it);
    }
    return done;
}

bool BackgroundMoves::takeFinished(qint32 key, QString &placed)
{
    const auto found = m_moves.find(key);
    if (found == m_moves.end() || !found->second.result.isFinished())
        return false;
    placed = found->second.result.result();
    m_moves.erase(found);
    return true;
}
