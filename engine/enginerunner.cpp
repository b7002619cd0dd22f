#include "engine/enginerunner.h"

#include "engine/folderscanner.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"

#include <QFileInfo>

EngineRunner::EngineRunner(QueueScheduler &scheduler, QueueManager &queue, QObject *parent)
    : QObject(parent),
      m_scheduler(scheduler),
      m_queue(queue)
{
    m_queueTimer.setInterval(100);
    connect(&m_queueTimer, &QTimer::timeout, this, [this] { runQueueTick(true); });
    connect(&m_folderTimer, &QTimer::timeout, this, &EngineRunner::folderTick);
    connect(&m_videoTimer, &QTimer::timeout, this, &EngineRunner::videoTick);
    connect(&m_deleteTimer, &QTimer::timeout, this, [this] { m_scheduler.deleteRequestsTick(); });
}

EngineRunner::~EngineRunner()
{
    stop();
    // The encoders report to the scheduler's delete requests until they end.
    m_encoders.clear();
}

void EngineRunner::start()
{
    m_stopped = false;
    // The call comes from any thread; the tick runs on this object's.
    m_scheduler.wakeup().setTarget(
        [this] { QMetaObject::invokeMethod(this, [this] { runQueueTick(false); }, Qt::QueuedConnection); });
    // The first tick takes what is there already (files carried on from
    // the last run); from then on changes call for the next one.
    QMetaObject::invokeMethod(this, [this] { runQueueTick(false); }, Qt::QueuedConnection);
    m_folderTimer.start(1000);
    m_videoTimer.start(1000);
    m_deleteTimer.start(1000);
}

void EngineRunner::stop()
{
    m_stopped = true;
    m_scheduler.wakeup().clear();
    for (QTimer *timer : {&m_queueTimer, &m_folderTimer, &m_videoTimer, &m_deleteTimer})
        timer->stop();
}

QString EngineRunner::stateLine(const QString &name, const QString &state, const QString &error)
{
    QString line = name + QStringLiteral(": ") + state;
    if (!error.isEmpty())
        line += QStringLiteral(" - ") + error;
    return line;
}

QString EngineRunner::nameOf(int fileId) const
{
    const auto known = m_names.find(fileId);
    if (known != m_names.end())
        return known->second;
    const QueuedFile *file = m_queue.findFile(fileId);
    return file ? QFileInfo(QString::fromStdString(file->source())).fileName() : QString::number(fileId);
}

bool EngineRunner::isHistory(int fileId) const
{
    const QueuedFile *file = m_queue.findFile(fileId);
    return file && file->restored;
}

void EngineRunner::runQueueTick(bool periodic)
{
    if (m_stopped && !periodic)
        return; // a wakeup queued before stop()
    QueueTickResult result = m_scheduler.queueTick(periodic);
    for (const CardChange &change : result.cards) {
        if (change.source)
            m_names[change.fileId] = QFileInfo(*change.source).fileName();
        // A state change is what a card's status line tells; details (the
        // progress) would flood the log, and so would the files an earlier
        // run finished, which the journal brings back as history.
        if (change.enteredState && change.status && !isHistory(change.fileId))
            qCInfo(lcQueue).noquote() << stateLine(nameOf(change.fileId), *change.status,
                                                   change.error.value_or(QString()));
    }
    for (std::unique_ptr<mp3Encoder> &encoder : result.encoders)
        m_encoders.push_back(std::move(encoder));
    for (auto it = m_encoders.begin(); it != m_encoders.end();)
        it = (*it)->isFinished() ? m_encoders.erase(it) : it + 1;
    if (result.notice)
        qCInfo(lcQueue).noquote() << result.notice->title << result.notice->message;
    // Between changes the tick sleeps, unless it has progress to follow
    // (or MP3 copies still to see finished).
    if (m_stopped)
        return;
    if (!m_scheduler.wantsPeriodicTick() && m_encoders.empty())
        m_queueTimer.stop();
    else if (!m_queueTimer.isActive())
        m_queueTimer.start();
}

void EngineRunner::folderTick()
{
    FolderScanner &scanner = m_scheduler.folderScanner();
    if (!scanner.canScan())
        return;
    // No one answers a folder's new-files dialog here: such files wait.
    const FolderScanResult result = scanner.tick({});
    if (result.notice)
        qCInfo(lcQueue).noquote() << result.notice->title << result.notice->message;
    if (!result.errors.isEmpty())
        qCWarning(lcQueue).noquote() << "Error adding files:" << result.errors;
}

void EngineRunner::videoTick()
{
    const VideoTickResult result = m_scheduler.videoTick();
    // Audio offered from dropped videos needs a dialog; nothing is dropped
    // here, but a group that asks is given up rather than left waiting.
    for (const VideoAudioOffer &offer : result.offers)
        m_scheduler.giveUpVideos(offer.taskIds);
    if (result.notice)
        qCInfo(lcQueue).noquote() << result.notice->title << result.notice->message;
}
