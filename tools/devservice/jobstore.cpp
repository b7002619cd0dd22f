#include "jobstore.h"

#include "accountstore.h"
#include "devlog.h"
#include "presetcatalog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr double acceptedShare = 0.2; // part of a job's time spent in Accepted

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

QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

JobStore::JobStore(AccountStore &accounts, const QString &dataDir, double jobSeconds, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_dataDir(dataDir)
    , m_jobSeconds(jobSeconds)
{
    m_nextId = firstFreeId();
    m_ticker.setInterval(50);
    connect(&m_ticker, &QTimer::timeout, this, &JobStore::advance);
    m_renderPool.setMaxThreadCount(2);
}

JobStore::~JobStore()
{
    m_cancel->store(true);
    m_renderPool.waitForDone();
}

int JobStore::costFor(double durationSeconds)
{
    return std::max(1, int(std::ceil(durationSeconds - 1e-9)));
}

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
        const int error = errno;
        QDir(folder).removeRecursively();
        return fail(error, QStringLiteral("cannot move the upload to %1: %2")
                               .arg(job.uploadPath, QString::fromLocal8Bit(std::strerror(error))));
    }
    ++m_nextId;
    job.accountId = accountId;
    job.name = name;
    job.presetId = preset.id;
    job.presetName = preset.name;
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
    if (!preset.unchanged)
        startRender(stored, preset.gainDb);
    m_ticker.start();
    advance();
    return &stored;
}

void JobStore::startRender(const Job &job, double gainDb)
{
    const int id = job.id;
    const QString input = job.uploadPath;
    const QString output = job.resultPath;
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    m_renderPool.start([this, id, input, output, gainDb, cancel] {
        QString error;
        const QString partial = output + QStringLiteral(".part");
        bool ok = AudioFile::applyGain(input, partial, gainDb, *cancel, error);
        if (ok && !QFile::rename(partial, output)) {
            ok = false;
            error = QStringLiteral("cannot rename result");
        }
        if (!ok)
            QFile::remove(partial);
        if (!cancel->load())
            QMetaObject::invokeMethod(this, [this, id, ok, error] { renderFinished(id, ok, error); }, Qt::QueuedConnection);
    });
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
    advance();
}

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
        if (job.status != before)
            job.modified = QDateTime::currentDateTimeUtc();
        active = active || job.status == JobStatus::Accepted || job.status == JobStatus::Processing;
    }
    if (!active)
        m_ticker.stop();
}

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

void JobStore::settle(Job &job)
{
    if (job.renderFailed) {
        job.status = JobStatus::Failed;
        return;
    }
    Account *owner = m_accounts.byId(job.accountId);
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
