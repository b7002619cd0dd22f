#pragma once

#include <QFuture>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// File moves that may take seconds (a copy to another file system for a
// long video's sound track), run on the thread pool so that the GUI thread
// never waits; the owner collects the results on a later tick, each move
// under a key of its own (a video task's id). Moves never overwrite and never
// lose the source (FileMover). abandonAll() and the destructor cancel the
// copies in progress and wait for them, so no move outlives its owner.
class BackgroundMoves final
{
public:
    BackgroundMoves() = default;
    ~BackgroundMoves();
    BackgroundMoves(const BackgroundMoves &) = delete;
    BackgroundMoves &operator=(const BackgroundMoves &) = delete;

    // A second move under a key still moving is refused (false).
    bool start(qint32 key, const QString &source, const QString &target);
    bool contains(qint32 key) const { return m_moves.count(key) != 0; }
    bool isEmpty() const { return m_moves.empty(); }

    // The moves that have ended since the last call, in key order: the key
    // and the path written (empty when nothing was moved).
    std::vector<std::pair<qint32, QString>> takeFinished();
    // True once the move under key has ended; placed is then the path
    // written (empty when nothing was moved) and the key is free again.
    // False while it runs, and for a key with no move.
    bool takeFinished(qint32 key, QString &placed);

    // Cancels every move and waits for them to end.
    void abandonAll();

private:
    struct Move
    {
        QFuture<QString> result;
        std::shared_ptr<std::atomic_bool> cancel;
    };
    std::map<qint32, Move> m_moves;
};
