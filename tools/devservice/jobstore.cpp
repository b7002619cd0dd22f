/*
 * Turns uploads into jobs that seem to take a set time, renders their results on worker threads
 * and charges the owner when a job ends. Each job has a numbered folder with its upload, result
 * and JSON record, from which the next start takes it up again. Status and percentage come from
 * the clock: advance(), run by the ticker and by lookups, settles a job once its time is up and
 * its render is done. Workers never touch the job map; they leave outcomes in a list under a mutex
 * and queue a call that collects them.
 */
#include "jobstore.h"

#include "accountstore.h"
#include "devlog.h"
#include "presetcatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr double acceptedShare = 0.2; // part of a job's time spent in Accepted

// The match is exact, so a type with parameters or capitals gets .bin like an unknown one.
QString suffixFor(const QByteArray &contentType)
{
    if (contentType == "audio/wav")
        return QStringLiteral(".wav");
    if (contentType == "audio/mpeg")
        return QStringLiteral(".mp3");
    if (contentType == "audio/flac")
        return QStringLiteral(".flac");
    if (contentType == "audio/ogg")
        return QStringLiteral(".ogg");
    return QStringLiteral(".bin");
}

// loadKept() parses the same format, so the times in a record survive a restart to the
// millisecond.
QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Shared by keep() and loadKept(); a job folder without this file is passed over at the start,
// though its number still counts as used.
const QString jobRecordName = QStringLiteral("job.json");

} // namespace

JobStore::JobStore(AccountStore &accounts, const QString &dataDir, double jobSeconds, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_dataDir(dataDir)
    , m_jobSeconds(jobSeconds)
{
    // The id scan needs m_dataDir, and loadKept() comes last because it may already start renders
    // and the ticker.
    m_nextId = firstFreeId();
    m_ticker.setInterval(50);
    connect(&m_ticker, &QTimer::timeout, this, &JobStore::advance);
    m_renderPool.setMaxThreadCount(2);
    loadKept();
}

JobStore::~JobStore()
{
    // Workers use this object's mutex and list, so it must outlive them. The flag is set first, so
    // that the wait need not last for full renders; a job cut off here is still under way in its
    // record and is taken up at the next start.
    m_cancel->store(true);
    m_renderPool.waitForDone();
}

// One credit for each second begun, and at least one: 3.2 s costs 4, 0 s costs 1. The small
// subtraction absorbs rounding noise, so 3.0000000001 s costs 3 and not 4.
int JobStore::costFor(double durationSeconds)
{
    return std::max(1, int(std::ceil(durationSeconds - 1e-9)));
}

// Goes by folder names, not records, because create() cannot use a number whose folder exists,
// even one without a record. Folders 3, 7 and "tmp" give 8; an empty or absent jobs folder gives
// 1.
int JobStore::firstFreeId() const
{
    int highest = 0;
    const QStringList kept = QDir(QDir(m_dataDir).filePath(QStringLiteral("jobs"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : kept) {
        bool number = false;
        const int id = name.toInt(&number);
        if (number && id > highest)
            highest = id;
    }
    if (highest > 0)
        qCInfo(lcDevService).noquote() << "job ids continue after" << highest << "kept in" << m_dataDir;
    return highest + 1;
}

// Written at creation and again when a job reaches its end status. Upload and result are stored as
// bare file names, which loadKept() joins to the folder it finds them in, so the data folder can
// be moved between runs.
void JobStore::keep(const Job &job) const
{
    const QString folder = QFileInfo(job.uploadPath).absolutePath();
    const QJsonObject record{{QStringLiteral("id"), job.id},
                             {QStringLiteral("accountId"), job.accountId},
                             {QStringLiteral("name"), job.name},
                             {QStringLiteral("presetId"), job.presetId},
                             {QStringLiteral("presetName"), job.presetName},
                             {QStringLiteral("gainDb"), job.gainDb},
                             {QStringLiteral("upload"), QFileInfo(job.uploadPath).fileName()},
                             {QStringLiteral("result"), QFileInfo(job.resultPath).fileName()},
                             {QStringLiteral("resultContentType"), QString::fromLatin1(job.resultContentType)},
                             {QStringLiteral("duration"), job.duration},
                             {QStringLiteral("cost"), job.cost},
                             {QStringLiteral("status"), job.status},
                             {QStringLiteral("created"), isoTime(job.created)},
                             {QStringLiteral("modified"), isoTime(job.modified)},
                             {QStringLiteral("startedMs"), double(job.startedMs)},
                             {QStringLiteral("seconds"), job.seconds}};
    // QSaveFile replaces the old record only on commit, so a failed write leaves the previous one
    // whole. The job itself carries on in memory.
    QSaveFile file(QDir(folder).filePath(jobRecordName));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(record).toJson()) < 0 || !file.commit())
        qCWarning(lcDevService).noquote() << "cannot keep the record of job" << job.id << "in" << folder;
}

void JobStore::loadKept()
{
    const QDir jobs(QDir(m_dataDir).filePath(QStringLiteral("jobs")));
    int loaded = 0;
    for (const QString &name : jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(jobs.filePath(name));
        QFile file(folder.filePath(jobRecordName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        Job job;
        job.id = record.value(QLatin1String("id")).toInt();
        // The folder name must be the id exactly as create() writes it ("07" does not pass for 7),
        // which also rules out two records with one id. Jobs of accounts that no longer exist are
        // left on disk but not loaded.
        if (job.id <= 0 || QString::number(job.id) != name || !m_accounts.byId(record.value(QLatin1String("accountId")).toInt()))
            continue;
        job.accountId = record.value(QLatin1String("accountId")).toInt();
        job.name = record.value(QLatin1String("name")).toString();
        job.presetId = record.value(QLatin1String("presetId")).toInt();
        job.presetName = record.value(QLatin1String("presetName")).toString();
        job.gainDb = record.value(QLatin1String("gainDb")).toDouble();
        job.uploadPath = folder.filePath(record.value(QLatin1String("upload")).toString());
        job.resultPath = folder.filePath(record.value(QLatin1String("result")).toString());
        job.resultContentType = record.value(QLatin1String("resultContentType")).toString().toLatin1();
        job.duration = record.value(QLatin1String("duration")).toDouble();
        job.cost = record.value(QLatin1String("cost")).toInt();
        job.status = record.value(QLatin1String("status")).toInt();
        job.created = QDateTime::fromString(record.value(QLatin1String("created")).toString(), Qt::ISODateWithMs);
        job.modified = QDateTime::fromString(record.value(QLatin1String("modified")).toString(), Qt::ISODateWithMs);
        // The original start time is kept, so time spent stopped counts too: a 60 s job begun an
        // hour ago is due as soon as its result exists.
        job.startedMs = qint64(record.value(QLatin1String("startedMs")).toDouble());
        job.seconds = record.value(QLatin1String("seconds")).toDouble();
        // Jobs with an end status are never rendered again. For an unchanged preset the result is
        // the upload itself, so it counts as done.
        const bool underWay = job.status == JobStatus::Accepted || job.status == JobStatus::Processing;
        // A render the last run did not finish is done again.
        job.renderDone = !underWay || QFileInfo::exists(job.resultPath);
        const Job &stored = m_jobs.emplace(job.id, job).first->second;
        if (!stored.renderDone)
            startRender(stored, stored.gainDb);
        ++loaded;
    }
    if (loaded > 0) {
        qCInfo(lcDevService).noquote() << "took up" << loaded << "jobs kept in" << m_dataDir;
        // Started even if all the jobs have ended; the first advance() then stops it.
        m_ticker.start();
    }
}

// Returns the stored job, or null with `failure` filled in. The upload is moved, not copied, so
// the spool file must be on the same file system as the data folder; on failure it stays where it
// was.
const Job *JobStore::create(int accountId, const Preset &preset, const QString &name, const QString &spoolPath,
                            const AudioProbe &probe, StoreFailure &failure)
{
    // Full disk and quota are the only storage shortages; anything else is
    // this service's own fault, and the reason says which.
    const auto fail = [&failure](int error, const QString &what) -> const Job * {
        failure.status = error == ENOSPC || error == EDQUOT ? 507 : 500;
        failure.reason = what;
        return nullptr;
    };
    Job job;
    job.id = m_nextId;
    const QString jobs = QDir(m_dataDir).filePath(QStringLiteral("jobs"));
    const QString folder = QDir(jobs).filePath(QString::number(job.id));
    if (!QDir().mkpath(jobs)) {
        const int error = errno;
        return fail(error, QStringLiteral("cannot create %1: %2").arg(jobs, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Plain mkdir, unlike mkpath, fails if the folder exists, so it claims the number in one step
    // even against another process.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            // Made by someone else since the start (another service on the
            // same data folder?): said as it is, and the number is skipped.
            ++m_nextId;
            return fail(error, QStringLiteral("job %1 exists (%2)").arg(job.id).arg(folder));
        }
        return fail(error, QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    }
    job.uploadPath = QDir(folder).filePath(QStringLiteral("upload") + suffixFor(probe.contentType));
    if (::rename(QFile::encodeName(spoolPath).constData(), QFile::encodeName(job.uploadPath).constData()) != 0) {
        // Saved before the cleanup, whose own system calls may overwrite errno.
        const int error = errno;
        QDir(folder).removeRecursively();
        return fail(error, QStringLiteral("cannot move the upload to %1: %2")
                               .arg(job.uploadPath, QString::fromLocal8Bit(std::strerror(error))));
    }
    // The number is spent only once the upload is in place; after a failed move the folder is
    // removed and the next job can take the same number.
    ++m_nextId;
    job.accountId = accountId;
    job.name = name;
    job.presetId = preset.id;
    job.presetName = preset.name;
    job.gainDb = preset.unchanged ? 0.0 : preset.gainDb;
    job.duration = probe.durationSeconds;
    job.cost = costFor(probe.durationSeconds);
    job.created = job.modified = QDateTime::currentDateTimeUtc();
    job.startedMs = job.created.toMSecsSinceEpoch();
    job.seconds = m_jobSeconds;
    if (preset.unchanged) {
        job.resultPath = job.uploadPath;
        job.resultContentType = probe.contentType;
        job.renderDone = true;
    } else {
        job.resultPath = QDir(folder).filePath(QStringLiteral("result.wav"));
        job.resultContentType = "audio/wav";
    }
    const Job &stored = m_jobs.emplace(job.id, job).first->second;
    // The record comes before the render and advance(): a run that ends midway can then be
    // resumed, and an end status written by advance() is not overwritten by this earlier state.
    keep(stored);
    if (!preset.unchanged)
        startRender(stored, preset.gainDb);
    m_ticker.start();
    // With a job time of 0 and an unchanged preset, this already settles and charges the job
    // before the caller sees it.
    advance();
    return &stored;
}

void JobStore::startRender(const Job &job, double gainDb)
{
    // The worker gets copies, since the job may change on the store's thread while it renders.
    const int id = job.id;
    const QString input = job.uploadPath;
    const QString output = job.resultPath;
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    m_renderPool.start([this, id, input, output, gainDb, cancel] {
        QString error;
        // The result appears under its final name only when complete. loadKept() relies on this:
        // it takes an existing result file as a finished render.
        const QString partial = output + QStringLiteral(".part");
        bool ok = AudioFile::applyGain(input, partial, gainDb, *cancel, error);
        if (ok && !QFile::rename(partial, output)) {
            ok = false;
            error = QStringLiteral("cannot rename result");
        }
        if (!ok)
            QFile::remove(partial);
        // The store is being destroyed, so nothing is reported. A result already renamed stays and
        // is found at the next start.
        if (cancel->load())
            return;
        {
            std::lock_guard<std::mutex> lock(m_finishedMutex);
            m_finishedRenders.push_back({id, ok, error});
        }
        // Queued, so it runs in the store's thread. The call goes by name, so takeFinishedRenders
        // must stay a slot or invokable; the compiler does not check it.
        QMetaObject::invokeMethod(this, "takeFinishedRenders", Qt::QueuedConnection);
    });
}

void JobStore::takeFinishedRenders()
{
    // The swap keeps the lock short. If two workers finish close together, the first call may take
    // both outcomes and the second finds an empty list, which is harmless.
    std::vector<FinishedRender> finished;
    {
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        finished.swap(m_finishedRenders);
    }
    for (const FinishedRender &render : finished)
        renderFinished(render.id, render.ok, render.error);
}

void JobStore::renderFinished(int id, bool ok, const QString &error)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    it->second.renderDone = true;
    it->second.renderFailed = !ok;
    if (!ok)
        qCWarning(lcDevService).noquote() << "job" << id << "failed:" << error;
    // Settles a job whose time was already up. One that failed early keeps running for the client
    // until its time has passed.
    advance();
}

// Another account's job gives null just like an unknown id, so a caller cannot tell the two apart.
// The job is brought up to date before it is returned.
const Job *JobStore::find(int id, int accountId)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end() || it->second.accountId != accountId)
        return nullptr;
    advance();
    return &it->second;
}

void JobStore::advance()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool active = false;
    for (auto &entry : m_jobs) {
        Job &job = entry.second;
        if (job.status != JobStatus::Accepted && job.status != JobStatus::Processing)
            continue;
        const double elapsed = double(now - job.startedMs) / 1000.0;
        // For a 10 s job: at 1 s the share is 0.1, still Accepted at 0 percent; at 6 s it is 0.6,
        // giving 0.4 / 0.8 = 50 percent. A time of 0 counts as up at once and avoids the division.
        const double share = job.seconds > 0 ? elapsed / job.seconds : 1.0;
        const int before = job.status;
        if (share >= 1.0 && job.renderDone) {
            settle(job);
        } else if (share < acceptedShare) {
            job.percentComplete = 0;
        } else {
            job.status = JobStatus::Processing;
            // Capped below 100 while the time is up but the result is not.
            job.percentComplete = std::min(99.0, (share - acceptedShare) / (1.0 - acceptedShare) * 100.0);
        }
        if (job.status != before) {
            job.modified = QDateTime::currentDateTimeUtc();
            // A move to Processing is not saved, as it follows from the start time; end statuses
            // are, so that a restart does not charge again.
            if (job.status != JobStatus::Processing)
                keep(job);
        }
        active = active || job.status == JobStatus::Accepted || job.status == JobStatus::Processing;
    }
    // create() and loadKept() start it again when there is work.
    if (!active)
        m_ticker.stop();
}

// Makes running jobs due by setting their time to 0. Those still rendering are counted as well,
// but stay at 99 percent until renderFinished() settles them.
int JobStore::finishRunning()
{
    int finished = 0;
    for (auto &entry : m_jobs) {
        Job &job = entry.second;
        if (job.status != JobStatus::Accepted && job.status != JobStatus::Processing)
            continue;
        job.seconds = 0;
        ++finished;
    }
    advance();
    return finished;
}

// Called once for a job, as advance() skips end statuses, so it is charged at most once. A failed
// render costs nothing.
void JobStore::settle(Job &job)
{
    if (job.renderFailed) {
        job.status = JobStatus::Failed;
        return;
    }
    Account *owner = m_accounts.byId(job.accountId);
    // Credit is compared when the job ends, not reserved at creation. With 5 credits and two jobs
    // of 3, the first to settle leaves 2 and the second ends as InsufficientCredit.
    if (!owner || owner->credit < job.cost) {
        job.status = JobStatus::InsufficientCredit;
        qCInfo(lcDevService).noquote() << "job" << job.id << "needs" << job.cost << "credit, account has"
                                       << (owner ? owner->credit : 0);
        return;
    }
    owner->credit -= job.cost;
    job.status = JobStatus::Ready;
    job.percentComplete = 100;
    qCInfo(lcDevService).noquote() << "job" << job.id << "ready, charged" << job.cost;
}

QJsonObject JobStore::toJson(const Job &job) const
{
    const Account *owner = m_accounts.byId(job.accountId);
    return {{QStringLiteral("id"), job.id},
            {QStringLiteral("name"), job.name},
            {QStringLiteral("owner"), owner ? owner->toJson() : QJsonObject()},
            {QStringLiteral("status"), job.status},
            {QStringLiteral("percentComplete"), job.percentComplete},
            {QStringLiteral("created"), isoTime(job.created)},
            {QStringLiteral("modified"), isoTime(job.modified)},
            {QStringLiteral("duration"), job.duration},
            {QStringLiteral("cost"), job.cost},
            {QStringLiteral("audioPresetName"), job.presetName}};
}

// Lists the jobs of all accounts, so it adds the account and preset ids that toJson() leaves out.
QJsonArray JobStore::toStateJson()
{
    advance();
    QJsonArray list;
    for (const auto &entry : m_jobs) {
        QJsonObject json = toJson(entry.second);
        json.insert(QStringLiteral("accountId"), entry.second.accountId);
        json.insert(QStringLiteral("presetId"), entry.second.presetId);
        list.append(json);
    }
    return list;
}
