/*
 * Records queued files in an SQLite database so that a later start can pick them up. open() checks
 * the file, brings its schema up to date, loads the entries and starts a writer thread with a
 * connection of its own. From then on add, update and remove append a change to m_pending and
 * return its sequence number; the writer commits the changes in batches and raises m_committed,
 * which waitFor and flush compare with that number. Changes sent before open() has succeeded or
 * after close() has begun are dropped.
 */
#include "queue/journal.h"

#include "queue/queuelog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <cmath>

namespace {

// Each migration takes the schema from its index to the next version, in
// one transaction with the new user_version.
const char *const migrations[] = {
    // 0 -> 1: the files table.
    "CREATE TABLE files ("
    // AUTOINCREMENT keeps the highest id ever used, so that an id is never
    // given twice, not even after its entry was removed.
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " source TEXT NOT NULL,"
    " size INTEGER NOT NULL DEFAULT -1,"
    " digest TEXT NOT NULL DEFAULT '',"
    " folder TEXT NOT NULL DEFAULT '',"
    " priority INTEGER NOT NULL DEFAULT 10,"
    " preset TEXT NOT NULL DEFAULT '',"
    " options TEXT NOT NULL DEFAULT '{}',"
    " destination TEXT NOT NULL DEFAULT '',"
    " stage INTEGER NOT NULL,"
    " job_id INTEGER NOT NULL DEFAULT 0,"
    " work_source TEXT NOT NULL DEFAULT '',"
    " flags INTEGER NOT NULL DEFAULT 0,"
    " pre_operations INTEGER NOT NULL DEFAULT 0,"
    " result TEXT NOT NULL DEFAULT '',"
    " outputs TEXT NOT NULL DEFAULT '[]',"
    " error TEXT NOT NULL DEFAULT '',"
    " resubmittable INTEGER NOT NULL DEFAULT 0,"
    " recorded INTEGER NOT NULL DEFAULT 0,"
    " taken_at INTEGER NOT NULL,"
    " finished_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX files_stage ON files(stage);"
    "CREATE INDEX files_finished ON files(finished_at);",
};
// prepareSchema uses the stored version as an index into this array, so a raised schemaVersion
// without its migration would read past the end.
static_assert(sizeof(migrations) / sizeof(migrations[0]) == Journal::schemaVersion,
              "one migration per schema version");

// optionsFromJson reads the same keys back, so a new option needs a line in both functions. The
// keys are stored on disk: after a rename, rows written earlier fall back to the default of that
// field.
QString optionsToJson(const FileOptions &o)
{
    QJsonObject json{
        {QStringLiteral("fromWatchedFolder"), o.fromWatchedFolder},
        {QStringLiteral("folderPath"), o.folderPath},
        {QStringLiteral("showDialog"), o.showDialog},
        {QStringLiteral("preset"), o.preset},
        {QStringLiteral("outputPath"), o.outputPath},
        {QStringLiteral("outputSuffix"), o.outputSuffix},
        {QStringLiteral("enabled"), o.enabled},
        {QStringLiteral("encodeToMP3"), o.encodeToMP3},
        {QStringLiteral("deleteWAVafterMP3Encoding"), o.deleteWAVafterMP3Encoding},
        {QStringLiteral("encodeToMP3_bitRate"), o.encodeToMP3_bitRate},
        {QStringLiteral("encodeToMP3_suffix"), o.encodeToMP3_suffix},
        {QStringLiteral("dedicatedVideoFolder"), o.dedicatedVideoFolder},
        {QStringLiteral("videoNormCustomSettings"), o.videoNormCustomSettings},
        {QStringLiteral("monoProcessing_ConvertToDualStereo"), o.monoProcessing_ConvertToDualStereo},
        {QStringLiteral("monoProcessing_KeepConverted"), o.monoProcessing_KeepConverted},
        {QStringLiteral("preProcessing_Result"), o.preProcessing_Result},
    };
    // A null text means "nothing to do", an empty one may not: keep the difference.
    if (!o.postProcessing_Arguments.isNull())
        json.insert(QStringLiteral("postProcessing_Arguments"), o.postProcessing_Arguments);
    if (!o.preProcessing_Arguments.isNull())
        json.insert(QStringLiteral("preProcessing_Arguments"), o.preProcessing_Arguments);
    // No ceiling is left out (JSON has no NaN).
    if (std::isfinite(o.postProcessing_TruePeakCeiling))
        json.insert(QStringLiteral("postProcessing_TruePeakCeiling"), o.postProcessing_TruePeakCeiling);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Starts from a default FileOptions and overwrites the fields for which the text has a value of
// the right type. Text that is no JSON object gives an empty object, and so the defaults
// throughout.
FileOptions optionsFromJson(const QString &text)
{
    const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
    FileOptions o;
    const auto text_ = [&json](const char *key, QString &out) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString())
            out = value.toString();
    };
    const auto flag = [&json](const char *key, bool &out) { out = json.value(QLatin1String(key)).toBool(out); };
    flag("fromWatchedFolder", o.fromWatchedFolder);
    text_("folderPath", o.folderPath);
    flag("showDialog", o.showDialog);
    text_("preset", o.preset);
    text_("outputPath", o.outputPath);
    text_("outputSuffix", o.outputSuffix);
    flag("enabled", o.enabled);
    flag("encodeToMP3", o.encodeToMP3);
    flag("deleteWAVafterMP3Encoding", o.deleteWAVafterMP3Encoding);
    text_("encodeToMP3_bitRate", o.encodeToMP3_bitRate);
    text_("encodeToMP3_suffix", o.encodeToMP3_suffix);
    text_("postProcessing_Arguments", o.postProcessing_Arguments);
    text_("preProcessing_Arguments", o.preProcessing_Arguments);
    flag("dedicatedVideoFolder", o.dedicatedVideoFolder);
    flag("videoNormCustomSettings", o.videoNormCustomSettings);
    flag("monoProcessing_ConvertToDualStereo", o.monoProcessing_ConvertToDualStereo);
    flag("monoProcessing_KeepConverted", o.monoProcessing_KeepConverted);
    o.preProcessing_Result = json.value(QLatin1String("preProcessing_Result")).toInt(o.preProcessing_Result);
    o.postProcessing_TruePeakCeiling =
        json.value(QLatin1String("postProcessing_TruePeakCeiling")).toDouble(o.postProcessing_TruePeakCeiling);
    return o;
}

QString listToJson(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QStringList listFromJson(const QString &text)
{
    QStringList list;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        list << value.toString();
    return list;
}

// Qt binds a null text as SQL NULL; every text column is NOT NULL.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(text);
}

bool exec(QSqlQuery &query, const QString &sql, QString &why)
{
    if (query.exec(sql))
        return true;
    why = query.lastError().text();
    return false;
}

// The three files of a WAL database go aside together.
QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString target = path + QStringLiteral(".unreadable-") + stamp;
    if (!QFile::rename(path, target))
        return QString();
    // The -wal file can hold commits that are not yet in the main file, and SQLite finds it by
    // name, so it has to follow the main file to the new name and not stay beside a fresh
    // database.
    for (const char *tail : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(tail);
        if (QFile::exists(side))
            QFile::rename(side, target + QLatin1String(tail));
    }
    return target;
}

} // namespace

Journal::Journal() = default;

Journal::~Journal()
{
    close();
}

// Stops the writer and waits for it. Changes still pending are tried once; if that commit fails,
// they are given up so that the exit is not held up.
void Journal::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex: otherwise the writer could test its wait condition, miss the flag
        // and fall asleep after the notify.
        m_stop = true;
    }
    m_wake.notify_all();
    m_writer.wait();
    m_committedCv.notify_all();
}

// Tries the file at path first, then a fresh one after moving the unusable file aside, and at last
// goes on without any. The result holds a reason only when the first try failed.
Journal::OpenProblem Journal::open(const QString &path, qint64 nowMs)
{
    OpenProblem problem;
    m_path = path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString connection = QStringLiteral("brivasto-journal-open-%1").arg(quintptr(this));
    QString why;
    bool usable = openDatabase(connection, why) && prepareSchema(connection, why) && loadEntries(connection, nowMs, true, why);
    // Qt wants the handles and queries of a connection gone before it is removed; here they were
    // locals of the three helpers. The name is then free for the second try.
    QSqlDatabase::removeDatabase(connection);
    if (!usable) {
        problem.reason = why;
        m_loaded.clear();
        m_offered.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_unrecorded.clear();
        }
        m_nextId = 1;
        qCWarning(lcQueue).noquote() << "The journal" << path << "cannot be used:" << why;
        if (QFileInfo::exists(path)) {
            problem.movedTo = moveAside(path);
            if (!problem.movedTo.isEmpty())
                qCWarning(lcQueue).noquote() << "The unusable journal was moved to" << problem.movedTo;
        }
        // A file that could not be moved aside is never written over.
        QString again = QStringLiteral("the unusable journal could not be moved aside");
        // Also true when the first try left no file at all. If the old file is still there, the &&
        // chain ends here and the message keeps its first text.
        const bool cleared = !QFileInfo::exists(path);
        usable = cleared && openDatabase(connection, again) && prepareSchema(connection, again)
                 && loadEntries(connection, nowMs, true, again);
        QSqlDatabase::removeDatabase(connection);
        if (!usable) {
            // Without a file the client still works, it just remembers nothing.
            qCWarning(lcQueue).noquote() << "No journal for this session:" << again;
            // m_open stays false, so enqueue drops the changes, while add still hands out ids from
            // 1.
            problem.inMemoryOnly = true;
            return problem;
        }
    }
    m_open = true;
    m_writer.start([this] { writerLoop(); });
    return problem;
}

// Opens the named connection and leaves it open; the later steps fetch it again by name. SQLite
// creates a missing file, so a first start takes the same way.
bool Journal::openDatabase(const QString &connection, QString &why)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!db.isValid()) {
        why = QStringLiteral("the SQLite driver of Qt is not installed");
        return false;
    }
    db.setDatabaseName(m_path);
    if (!db.open()) {
        why = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    // WAL lives in the file; the check reads every page once, so a damaged
    // file is found now and not halfway through a run.
    if (!exec(query, QStringLiteral("PRAGMA journal_mode=WAL"), why))
        return false;
    if (!query.next() || query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        why = QStringLiteral("WAL mode is not available");
        return false;
    }
    if (!exec(query, QStringLiteral("PRAGMA quick_check"), why))
        return false;
    if (!query.next() || query.value(0).toString() != QLatin1String("ok")) {
        why = QStringLiteral("the database is damaged (%1)").arg(query.value(0).toString());
        return false;
    }
    return true;
}

// Brings the file from its stored user_version up to schemaVersion. A new file has version 0 and
// so runs the migrations from the first one on.
bool Journal::prepareSchema(const QString &connection, QString &why)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("PRAGMA user_version"), why) || !query.next())
        return false;
    int version = query.value(0).toInt();
    if (version > schemaVersion) {
        why = QStringLiteral("it was written by a newer version of the client (schema %1)").arg(version);
        return false;
    }
    // With version 0 and schemaVersion 1 the loop runs once: migrations[0], then user_version=1 in
    // the same transaction. A stop in between leaves the file at version 0, ready to start over.
    for (; version < schemaVersion; ++version) {
        if (!db.transaction()) {
            why = db.lastError().text();
            return false;
        }
        // The driver runs one statement per exec, so the text is cut at the semicolons; a
        // migration must therefore not have one inside a literal or a trigger body.
        const QStringList statements = QString::fromLatin1(migrations[version]).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &statement : statements) {
            if (!exec(query, statement, why)) {
                db.rollback();
                return false;
            }
        }
        if (!exec(query, QStringLiteral("PRAGMA user_version=%1").arg(version + 1), why) || !db.commit()) {
            if (why.isEmpty())
                why = db.lastError().text();
            db.rollback();
            return false;
        }
    }
    return true;
}

// Loads the entries with no migration, no pruning and no writer thread. A missing file counts as
// an empty journal and returns true; a file whose table lacks a column the query names fails with
// the reason in why.
bool Journal::readWithoutWriting(const QString &path, QString &why)
{
    m_path = path;
    if (!QFileInfo::exists(path))
        return true;
    const QString connection = QStringLiteral("brivasto-journal-read-%1").arg(quintptr(this));
    bool read = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // The running program's writer may hold the file for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            why = db.lastError().text();
        else
            read = loadEntries(connection, 0, false, why);
    }
    QSqlDatabase::removeDatabase(connection);
    return read;
}

// Fills m_offered, m_loaded, m_unrecorded and m_nextId. The three lists are built in locals and
// moved into the members after the last query, so a failed read leaves them as they were.
bool Journal::loadEntries(const QString &connection, qint64 nowMs, bool prune, QString &why)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (prune) {
        // Rows with finished_at 0 are kept whatever their age; finished ones go once they are
        // older than keepFinishedMs.
        if (!query.prepare(QStringLiteral("DELETE FROM files WHERE finished_at > 0 AND finished_at < ?"))) {
            why = query.lastError().text();
            return false;
        }
        query.addBindValue(nowMs - keepFinishedMs);
        if (!query.exec()) {
            why = query.lastError().text();
            return false;
        }
    }
    // The order is fixed, as value(0) to value(20) below read by position. A new column needs its
    // place here, in read, and in the INSERT of commitBatch with its bound values.
    const QString columns = QStringLiteral(
        "SELECT id, source, size, digest, folder, priority, preset, options, destination, stage, job_id,"
        " work_source, flags, pre_operations, result, outputs, error, resubmittable, recorded, taken_at,"
        " finished_at FROM files ");
    std::vector<JournalEntry> unfinished;
    std::vector<JournalEntry> finished;
    const auto read = [&](const QString &rest, std::vector<JournalEntry> &out) {
        if (!exec(query, columns + rest, why))
            return false;
        while (query.next()) {
            JournalEntry e;
            e.id = query.value(0).toLongLong();
            e.source = query.value(1).toString();
            e.size = query.value(2).toLongLong();
            e.digest = query.value(3).toString();
            e.folder = query.value(4).toString();
            e.priority = query.value(5).toInt();
            e.preset = query.value(6).toString();
            e.options = optionsFromJson(query.value(7).toString());
            e.destination = query.value(8).toString();
            e.stage = query.value(9).toInt();
            e.jobId = query.value(10).toInt();
            e.workSource = query.value(11).toString();
            e.flags = query.value(12).toInt();
            e.preOperations = query.value(13).toInt();
            e.result = query.value(14).toString();
            e.outputs = listFromJson(query.value(15).toString());
            e.error = query.value(16).toString();
            e.resubmittable = query.value(17).toBool();
            e.recorded = query.value(18).toBool();
            e.takenAtMs = query.value(19).toLongLong();
            e.finishedAtMs = query.value(20).toLongLong();
            out.push_back(std::move(e));
        }
        return true;
    };
    // Unfinished entries come by id, the order in which they were added. The finished ones are
    // read newest first, so that the LIMIT cuts off the old end.
    if (!read(QStringLiteral("WHERE stage < %1 OR stage = %2 ORDER BY id")
                  .arg(int(JournalEntry::Done))
                  .arg(int(JournalEntry::Offered)),
              unfinished)
        || !read(QStringLiteral("WHERE finished_at > 0 ORDER BY finished_at DESC, id DESC LIMIT %1").arg(finishedShown),
                 finished))
        return false;
    // sqlite_sequence remembers the highest id even when its row is gone: after 57 was added and
    // removed, the next is 58, where MAX(id) could give 57 again. Before the first insert there is
    // no row and COALESCE gives 0, so ids start at 1.
    if (!exec(query, QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'files'"), why)
        || !query.next())
        return false;
    m_nextId = query.value(0).toLongLong() + 1;
    // What a scan must not take on again: entries whose folder record may
    // not have reached the disk.
    std::map<std::tuple<QString, qint64, QString>, qint64> unrecorded;
    if (!exec(query, QStringLiteral("SELECT source, size, digest, id FROM files WHERE folder <> '' AND recorded = 0"),
              why))
        return false;
    while (query.next())
        unrecorded.emplace(std::make_tuple(query.value(0).toString(), query.value(1).toLongLong(),
                                           query.value(2).toString()),
                           query.value(3).toLongLong());

    // Offered files go back to their folders' dialogs, not to the queue.
    std::vector<JournalEntry> offered;
    for (auto it = unfinished.begin(); it != unfinished.end();) {
        if (it->stage != JournalEntry::Offered) {
            ++it;
            continue;
        }
        offered.push_back(std::move(*it));
        it = unfinished.erase(it);
    }
    m_offered = std::move(offered);
    m_loaded = std::move(unfinished);
    m_loaded.reserve(m_loaded.size() + finished.size());
    // Walked backwards to turn newest first into oldest first: m_loaded ends up with the
    // unfinished entries by id, then the finished ones with the latest last.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it)
        m_loaded.push_back(std::move(*it));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unrecorded = std::move(unrecorded);
    return true;
}

// The id is given here and not by the database, so the caller can send updates for the entry
// before its row is written. The queue holds a copy: later edits of entry need an update to reach
// the journal.
quint64 Journal::add(JournalEntry &entry)
{
    entry.id = m_nextId++;
    if (entry.takenAtMs == 0)
        entry.takenAtMs = QDateTime::currentMSecsSinceEpoch();
    return enqueue(entry);
}

// An id of 0 belongs to no entry, as ids start at 1: nothing is queued, and the number of the last
// queued change is returned.
quint64 Journal::update(const JournalUpdate &change)
{
    return change.id == 0 ? queued() : enqueue(change);
}

quint64 Journal::remove(qint64 id)
{
    return id == 0 ? queued() : enqueue(Remove{id});
}

// Numbers the changes by counting them: with m_queued at 7, this one becomes 8 and is dealt with
// once m_committed reaches 8. Pushing and counting under one lock keeps the list and the numbers
// in step, which the writer relies on.
quint64 Journal::enqueue(Change change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_stop)
        return m_queued; // nothing to wait for: no journal this session
    m_pending.push_back(std::move(change));
    m_wake.notify_one();
    return ++m_queued;
}

quint64 Journal::queued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queued;
}

// Blocks until the writer has got as far as sequence. It also returns, with false, when the
// journal is not open or is closing, so a caller has to look at the result before it relies on the
// step being stored.
bool Journal::waitFor(quint64 sequence)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_committedCv.wait(lock, [&] { return committed() >= sequence || !m_open || (m_stop && m_pending.empty()); });
    return committed() >= sequence;
}

// Waits for the changes queued up to now; those added meanwhile do not lengthen the wait. A
// negative timeout waits without limit, 0 just checks.
bool Journal::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 sequence = m_queued;
    const auto done = [&] { return committed() >= sequence || !m_open || (m_stop && m_pending.empty()); };
    if (timeoutMs < 0)
        m_committedCv.wait(lock, done);
    else
        m_committedCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    return committed() >= sequence;
}

// Hands out a match once: a second call with the same path, size and digest returns 0, and so does
// a call for a file whose size or digest has changed.
qint64 Journal::takeUnrecorded(const QString &path, qint64 size, const QString &digest)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_unrecorded.find(std::make_tuple(path, size, digest));
    if (found == m_unrecorded.end())
        return 0;
    const qint64 id = found->second;
    m_unrecorded.erase(found);
    return id;
}

QString Journal::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

// Runs on the writer thread. It has a connection of its own because Qt allows one to be used only
// in the thread that created it.
void Journal::writerLoop()
{
    const QString connection = QStringLiteral("brivasto-journal-writer-%1").arg(quintptr(this));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(m_path);
        QString why;
        QSqlQuery query(db);
        // FULL: the log is synced at every commit, so a committed step
        // survives a power cut, not only a crash.
        if (!db.open() || !exec(query, QStringLiteral("PRAGMA synchronous=FULL"), why)) {
            qCWarning(lcQueue).noquote() << "The journal cannot be written:" << db.lastError().text() << why;
            std::lock_guard<std::mutex> lock(m_mutex);
            // From here enqueue drops changes and the loop below ends at its first check; the
            // notify after this block releases the waiters.
            m_open = false;
            m_pending.clear();
            m_lastError = why.isEmpty() ? db.lastError().text() : why;
        }
        exec(query, QStringLiteral("PRAGMA busy_timeout=5000"), why);
    }
    m_committedCv.notify_all();
    std::vector<Change> batch;
    for (;;) {
        quint64 last = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A batch that still holds changes ends the wait at once, so a retry does not need a
            // new change to wake it.
            m_wake.wait(lock, [&] { return m_stop || !m_pending.empty() || !m_open || !batch.empty(); });
            if (!m_open || (m_pending.empty() && m_stop))
                break;
            // A batch left over from a failed commit goes first.
            batch.insert(batch.end(), std::make_move_iterator(m_pending.begin()),
                         std::make_move_iterator(m_pending.end()));
            m_pending.clear();
            // Read under the same lock as the pending list, so it is the number of the last change
            // now in batch. With 5 committed and three more queued, batch holds 3 and last is 8.
            last = m_queued;
        }
        QString why;
        std::size_t refused = 0;
        if (commitBatch(connection, batch, why, refused)) {
            batch.clear();
            {
                // Stored under the mutex so that a waiter cannot check the old number and then
                // fall asleep after the notify.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_committed.store(last, std::memory_order_release);
                m_lastError.clear();
            }
            m_committedCv.notify_all();
            continue;
        }
        // An index inside the batch singles out one change: with 5 changes and refused at 2, the
        // third goes and the other four stay in batch for the next round.
        if (refused < batch.size()) {
            // A change the database refuses for itself would block every
            // later one: it goes, the rest are written at once.
            qCWarning(lcQueue).noquote() << "A journal change was refused and is dropped:" << why;
            batch.erase(batch.begin() + std::ptrdiff_t(refused));
            // Nothing is left to commit, so the number moves on here; a waiter for the dropped
            // change would otherwise stay blocked until some later commit.
            if (batch.empty()) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_committed.store(last, std::memory_order_release);
                }
                m_committedCv.notify_all();
            }
            continue;
        }
        qCWarning(lcQueue).noquote() << "Cannot write the journal, trying again:" << why;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lastError = why;
        // A full disk may clear; at exit the changes are given up.
        if (m_stop)
            break;
        // Only m_stop ends the pause early, so new changes do not turn the retries into a busy
        // loop.
        m_wake.wait_for(lock, std::chrono::seconds(1), [&] { return m_stop; });
    }
    QSqlDatabase::removeDatabase(connection);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Releases a waiter whose change was given up: its number will not be reached any more.
        m_open = false;
    }
    m_committedCv.notify_all();
}

// Writes the batch in its order as one transaction, all or nothing, so many changes share one
// sync. On failure refused is the index of a change to drop, or batch.size() when the batch is to
// be tried again as it is.
bool Journal::commitBatch(const QString &connection, const std::vector<Change> &batch, QString &why,
                          std::size_t &refused)
{
    refused = batch.size();
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction()) {
        why = db.lastError().text();
        return false;
    }
    QSqlQuery insert(db);
    bool ok = insert.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO files (id, source, size, digest, folder, priority, preset, options, destination,"
        " stage, job_id, work_source, flags, pre_operations, result, outputs, error, resubmittable, recorded,"
        " taken_at, finished_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery remove(db);
    ok = ok && remove.prepare(QStringLiteral("DELETE FROM files WHERE id = ?"));
    QSqlQuery change(db);
    int lastRefusal = 0;
    std::size_t failedAt = batch.size();
    const auto failed = [&](const QSqlQuery &query, std::size_t index) {
        why = query.lastError().text();
        lastRefusal = query.lastError().nativeErrorCode().toInt();
        failedAt = index;
    };
    for (std::size_t i = 0; ok && i < batch.size(); ++i) {
        if (const auto *e = std::get_if<JournalEntry>(&batch[i])) {
            // Bound by position: the order has to follow the column list above, one value for each
            // of the 21 placeholders. exec starts the positions over for the next entry.
            for (const QVariant &value :
                 {QVariant(e->id), textValue(e->source), QVariant(e->size), textValue(e->digest),
                  textValue(e->folder), QVariant(e->priority), textValue(e->preset),
                  QVariant(optionsToJson(e->options)), textValue(e->destination), QVariant(e->stage),
                  QVariant(e->jobId), textValue(e->workSource), QVariant(e->flags), QVariant(e->preOperations),
                  textValue(e->result), QVariant(listToJson(e->outputs)), textValue(e->error),
                  QVariant(int(e->resubmittable)),
                  QVariant(int(e->recorded)), QVariant(e->takenAtMs), QVariant(e->finishedAtMs)})
                insert.addBindValue(value);
            ok = insert.exec();
            if (!ok)
                failed(insert, i);
        } else if (const auto *r = std::get_if<Remove>(&batch[i])) {
            remove.addBindValue(r->id);
            ok = remove.exec();
            if (!ok)
                failed(remove, i);
        } else {
            // Builds an UPDATE from the fields that are set; the others keep their stored values.
            // Id 7 with a stage and a job id gives UPDATE files SET stage = ?, job_id = ? WHERE id
            // = ?, with the stage, the job id and 7 bound in that order. An id without a row
            // changes nothing and is no error.
            const JournalUpdate &u = std::get<JournalUpdate>(batch[i]);
            QStringList sets;
            QVariantList values;
            const auto set = [&](const char *column, const QVariant &value) {
                sets << QLatin1String(column) + QStringLiteral(" = ?");
                values << value;
            };
            if (u.stage)
                set("stage", *u.stage);
            if (u.jobId)
                set("job_id", *u.jobId);
            if (u.destination)
                set("destination", textValue(*u.destination));
            if (u.workSource)
                set("work_source", textValue(*u.workSource));
            if (u.flags)
                set("flags", *u.flags);
            if (u.preOperations)
                set("pre_operations", *u.preOperations);
            if (u.result)
                set("result", textValue(*u.result));
            if (u.outputs)
                set("outputs", listToJson(*u.outputs));
            if (u.error)
                set("error", textValue(*u.error));
            if (u.resubmittable)
                set("resubmittable", int(*u.resubmittable));
            if (u.recorded)
                set("recorded", int(*u.recorded));
            if (u.finishedAtMs)
                set("finished_at", *u.finishedAtMs);
            // An UPDATE with nothing after SET would be a syntax error.
            if (sets.isEmpty())
                continue;
            ok = change.prepare(QStringLiteral("UPDATE files SET ") + sets.join(QStringLiteral(", "))
                                + QStringLiteral(" WHERE id = ?"));
            values << u.id;
            for (const QVariant &value : values)
                change.addBindValue(value);
            ok = ok && change.exec();
            if (!ok)
                failed(change, i);
        }
    }
    if (ok && db.commit())
        return true;
    if (!ok && lastRefusal == 19) // SQLITE_CONSTRAINT: that change can never be written
        refused = failedAt;
    // A failed commit does not pass through the failed lambda, so its text is fetched here, before
    // the rollback can replace the error.
    if (why.isEmpty())
        why = db.lastError().text();
    db.rollback();
    return false;
}
