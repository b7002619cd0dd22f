#pragma once

#include "app/backgroundtask.h"
#include "queue/journalentry.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <map>
#include <tuple>
#include <variant>
#include <vector>

// The journal of every file the client takes on, in an SQLite database
// beside settings.xml, so that a crash or a power cut loses none of them:
// at the next start what was not finished carries on from the stage it had
// reached, and the Done and Error tabs show the files of earlier runs.
//
// WAL mode with synchronous=FULL: a commit is on disk (the log synced)
// before it counts as made, so a step acknowledged by committed() survives
// a power cut. Writes never run on the caller's thread: add(), update() and
// remove() queue a change and return its sequence number; a writer thread
// commits everything queued so far in one transaction, so 10,000 files
// taken on at once cost one commit, not 10,000. Callers that must not act
// before a step is on disk wait for its number (waitFor, from worker
// threads), or check committed() (the pass does not hand a file to the
// service before its entry is committed).
//
// The schema is versioned by PRAGMA user_version; older versions are
// migrated in place at open. A database that cannot be opened, is damaged
// or comes from a newer client is moved aside (journal.db.unreadable-<time>
// with its -wal and -shm files) and the client starts with an empty one.
//
// Finished entries (Done, Failed, Canceled) are kept for 30 days; open()
// prunes older ones, and loaded() holds every unfinished entry and the most
// recent 1,000 finished ones; files offered in a watched folder's dialog
// are kept apart (takeOffered).
class Journal final
{
public:
    static constexpr int schemaVersion = 1;
    static constexpr qint64 keepFinishedMs = 30LL * 24 * 3600 * 1000;
    static constexpr int finishedShown = 1000;

    struct OpenProblem
    {
        QString reason;    // empty: the journal opened as it was
        QString movedTo;   // where the unusable file went, if it could
        bool inMemoryOnly = false; // not even a new file could be made
    };

    Journal();
    // Commits what is queued, then stops the writer.
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Opens (or creates) the database at path, prunes finished entries
    // older than 30 days before nowMs and starts the writer. Returns what
    // went wrong, if anything; the journal is usable either way.
    OpenProblem open(const QString &path, qint64 nowMs);
    QString path() const { return m_path; }
    bool isOpen() const { return m_open; }
    // Reads what the database at path holds for loaded(), changing nothing
    // (no pruning, no writer, a damaged file left where it is): a look from
    // outside while another program may be writing it. A missing file
    // holds nothing. False with why when it cannot be read.
    bool readWithoutWriting(const QString &path, QString &why);

    // Unfinished entries in the order they were taken on, then the most
    // recent finished ones, oldest first. Read at open.
    const std::vector<JournalEntry> &loaded() const { return m_loaded; }
    void releaseLoaded() { m_loaded.clear(); m_loaded.shrink_to_fit(); }
    // Watched-folder files an earlier run offered in a dialog and the user
    // never answered, in the order they were found; once, for the scanner.
    std::vector<JournalEntry> takeOffered()
    {
        std::vector<JournalEntry> offered;
        offered.swap(m_offered);
        return offered;
    }

    // A new entry; fills in entry.id (and takenAtMs when 0). Any thread.
    quint64 add(JournalEntry &entry);
    quint64 update(const JournalUpdate &change);
    quint64 remove(qint64 id);

    // The last change queued, and the last one committed.
    quint64 queued() const;
    quint64 committed() const { return m_committed.load(std::memory_order_acquire); }
    bool isCommitted(quint64 sequence) const { return committed() >= sequence; }
    // Commits what is queued and stops the writer; later changes are
    // dropped. Also done by the destructor.
    void close();
    // Blocks until the change is committed; false when the journal stopped
    // first. Never from the GUI thread.
    bool waitFor(quint64 sequence);
    // Blocks until everything queued so far is committed, or the time
    // (ms, negative: none) has passed; true when it was committed.
    bool flush(int timeoutMs = -1);

    // A watched-folder file taken on in an earlier run whose record never
    // reached settings.xml: a scan finding it must not take it on again.
    // The entry's id (and the mark is forgotten) when one matches path,
    // size and digest, else 0.
    qint64 takeUnrecorded(const QString &path, qint64 size, const QString &digest);

    // The last write error, empty after a good commit.
    QString lastError() const;

private:
    struct Remove
    {
        qint64 id;
    };
    using Change = std::variant<JournalEntry, JournalUpdate, Remove>;

    quint64 enqueue(Change change);
    bool openDatabase(const QString &connection, QString &why);
    bool prepareSchema(const QString &connection, QString &why);
    // prune: finished entries older than 30 days before nowMs go first.
    bool loadEntries(const QString &connection, qint64 nowMs, bool prune, QString &why);
    void writerLoop();
    // False with why; refused is the index of a change the database refuses
    // for itself (a constraint), batch.size() when the failure is not one.
    bool commitBatch(const QString &connection, const std::vector<Change> &batch, QString &why, std::size_t &refused);

    QString m_path;
    std::atomic_bool m_open{false};
    std::vector<JournalEntry> m_loaded;
    std::vector<JournalEntry> m_offered;
    std::map<std::tuple<QString, qint64, QString>, qint64> m_unrecorded; // m_mutex

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;      // the writer: something queued, or stop
    std::condition_variable m_committedCv;
    std::vector<Change> m_pending;       // m_mutex
    quint64 m_queued = 0;                // m_mutex
    std::atomic<quint64> m_committed{0};
    std::atomic<qint64> m_nextId{1};
    bool m_stop = false;                 // m_mutex
    QString m_lastError;                 // m_mutex
    BackgroundTask m_writer;
};
