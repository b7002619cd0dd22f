#include "engine/queuescheduler.h"

#include "engine/cardprogress.h"
#include "queue/journal.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "engine/resultaudiocheck.h"
#include "app/settingssaver.h"
#include "video/videofile.h"
#include "video/videosupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QueueScheduler::QueueScheduler(bool videoEnabled, const QString &tempFolder)
    : m_videos(std::make_unique<VideoTasks>(videoEnabled, tempFolder, m_ownOutputs, m_deleteRequests))
{
    m_folderScanner.setVideoQueue(&m_videos->queue());
    m_stages.setWakeup(m_wakeup);
    m_pass.setWakeup(m_wakeup);
    m_batchClock.start();
}

QueueScheduler::~QueueScheduler()
{
    m_wakeup->clear();
    detachSaver();
    if (m_queue) {
        m_queue->setActivityNotice(nullptr);
        m_queue->setFileAddedCallback(nullptr);
    }
    endVideoTasks();
}

void QueueScheduler::setQueueManager(QueueManager *queue)
{
    if (m_queue && m_queue != queue)
        m_queue->setActivityNotice(nullptr);
    m_queue = queue;
    if (queue)
        queue->setActivityNotice([wakeup = m_wakeup] { wakeup->call(); });
    m_pass.setQueueManager(queue);
    m_folderScanner.setQueueManager(queue);
    // What the service returns is only taken once our audio layer can read it.
    if (queue)
        queue->setResultCheck(&resultIsAudio);
    followQueue();
}

void QueueScheduler::setSettings(Settings *settings)
{
    m_settings = settings;
    m_ownOutputs.setSettings(settings);
    m_folderScanner.setSettings(settings);
    followQueue();
}

void QueueScheduler::followQueue()
{
    if (!m_queue || !m_settings)
        return;
    // Runs with the queue's file list locked: it touches the settings only.
    m_queue->setFileAddedCallback([this](const std::string &destination) {
        m_ownOutputs.registerResult(QString::fromStdString(destination));
    });
    // Files carried on from the last run still write where they were going to.
    for (const QueuedFile *file : m_queue->filesSnapshot()) {
        if (file->state() != FileState::Waiting)
            continue;
        m_ownOutputs.registerResult(QString::fromStdString(file->destination()));
        if (!file->resumeResult.empty())
            m_ownOutputs.registerResult(QString::fromStdString(file->resumeResult));
    }
}

void QueueScheduler::setSettingsSaver(SettingsSaver *saver)
{
    detachSaver();
    m_saver = saver;
    if (!saver) {
        m_folderScanner.setRecordSaver(nullptr);
        return;
    }
    QueueManager *queue = m_queue;
    if (queue)
        saver->setServiceAddress([queue] { return queue->serviceAddress(); });
    if (Journal *journal = queue ? queue->journal() : nullptr) {
        // Records of watched-folder files reach the disk only after their
        // journal entries (see FolderScanner::queueAudio). A journal that
        // cannot write holds the settings back for a few seconds at most.
        saver->setBeforeWrite([journal] { journal->flush(5000); });
    }
    std::weak_ptr<int> alive = m_alive;
    m_folderScanner.setRecordSaver([this, saver, alive] {
        // The scanner queues a new file only once its record is on disk.
        const quint64 generation = m_folderScanner.recordGeneration();
        saver->requestSave([this, alive, generation](bool written) {
            // Also when it failed: files are not held back for good by a
            // disk that cannot take the settings.
            if (!alive.expired())
                m_folderScanner.recordsSaved(generation, written);
        });
    });
}

void QueueScheduler::detachSaver()
{
    if (!m_saver)
        return;
    // The hooks reach the queue manager and its journal, which may go
    // after the scheduler.
    m_saver->setBeforeWrite(nullptr);
    m_saver->setServiceAddress(nullptr);
    m_saver = nullptr;
}

QueueTickResult QueueScheduler::queueTick(bool periodic)
{
    QueueTickResult result;
    if (!m_queue)
        return result;
    // Changes from here on call for another tick.
    m_wakeup->taken();
    // Between two passes is the only moment removed records can go.
    releaseRetiredFiles();

    // A pass looks at the sessions and the files; it is worth running when
    // either changed (its own changes included: one more pass then finds
    // nothing to do), when a stage finished, or while something it watches
    // changes without telling.
    bool passWanted = m_queue->takePassRequest() || m_queue->wantsPeriodicPass();
    const std::vector<int> changed = m_queue->takeChangedFiles();
    passWanted = passWanted || !changed.empty();

    // Only the files that changed, those in a local stage and the next ones
    // to get a card: a file that did not change costs nothing here.
    const std::vector<int> ids = m_cards.beginTick(changed, periodic);
    const std::vector<QueuedFile *> files = m_queue->findFiles(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        QueuedFile *file = files[i];
        if (!file) {
            m_cards.forget(ids[i]); // taken off the list
            continue;
        }
        const bool preDone = file->preDone;
        const bool postDone = file->postDone;
        const int state = m_stages.step(*file);
        // A stage that ended is what the pass waits for.
        if (file->preDone != preDone || file->postDone != postDone)
            passWanted = true;

        CardChange change;
        CardMirror::Entry *card = m_cards.mirror(*file, state, change);
        if (!card)
            continue;
        if (state != card->actedState) {
            card->actedState = state;
            change.enteredState = state;
            onStateEntered(*file, state, *card, change, result);
        }
        // The sound track of a video is private work: its card shows the video.
        if (change.name || change.source) {
            if (const videoFile *task = videoOf(*file)) {
                if (change.name)
                    change.name = QFileInfo(task->sourcePath).fileName();
                if (change.source)
                    change.source = QDir::toNativeSeparators(task->sourcePath);
            }
        }
        if (change.created || change.status || change.details || change.progress || change.error
            || change.enteredState || change.source || change.destination || change.name)
            result.cards.push_back(std::move(change));
    }

    if (passWanted)
        m_pass.request();
    m_pass.startIfWanted();

    const BatchProgress batch = batchProgress();
    if (batch != m_batchShown) {
        m_batchShown = batch;
        result.batch = batch;
    }
    // One notice for a whole batch: nothing goes out while a file still
    // waits, is in a local stage or with the service.
    if (!m_cards.anyPending())
        result.notice = finishedNotice();
    return result;
}

bool QueueScheduler::wantsPeriodicTick() const
{
    // Cards still to make come a batch per period, so that the window turns
    // between the batches.
    return m_cards.anyInLocalStage() || m_cards.anyWithoutCard() || (m_queue && m_queue->wantsPeriodicPass());
}

const videoFile *QueueScheduler::videoOf(const QueuedFile &file) const
{
    const videoSupport *videos = videoQueue();
    return videos ? videos->findByExtractedAudio(QString::fromStdString(file.originalSource())) : nullptr;
}

BatchProgress QueueScheduler::batchProgress()
{
    BatchProgress batch;
    if (!m_cards.anyPending()) {
        m_batchStartMs = -1;
        return batch;
    }
    const qint64 now = m_batchClock.elapsed();
    if (m_batchStartMs < 0)
        m_batchStartMs = now;
    batch.finished = m_doneCount + m_errorCount;
    batch.total = batch.finished + quint32(m_cards.pendingCount());
    // The files so far tell how long one takes, the sessions working side
    // by side included; in whole seconds, so the figure does not flicker.
    if (batch.finished > 0) {
        const double perFile = double(now - m_batchStartMs) / double(batch.finished);
        batch.msLeft = qint64(perFile * double(batch.total - batch.finished)) / 1000 * 1000;
    }
    return batch;
}

void QueueScheduler::onStateEntered(QueuedFile &file, int state, CardMirror::Entry &card, CardChange &change,
                                    QueueTickResult &result)
{
    switch (state) {
    case FileState::Done: doneSequence(file, card, change, result); break;
    case FileState::Error: errorSequence(file, card, change, result); break;
    case FileState::Waiting:
    case FileState::Running: backToQueueList(file, card, change); break;
    default: break;
    }
}

void QueueScheduler::doneSequence(QueuedFile &file, CardMirror::Entry &card, CardChange &change,
                                  QueueTickResult &result)
{
    // Post-processing may have emptied the destination.
    change.destination = QString::fromStdString(file.destination());
    change.move = CardChange::Move::ToDoneTab;
    card.place = CardMirror::Place::DoneTab;
    // The card's lines: a normalised output names its loudness and true
    // peak beside it. The journal keeps the paths alone.
    QStringList outputs;
    for (std::size_t i = 0; i < file.additionalOutputs.size(); ++i) {
        const QString output = QString::fromStdString(file.additionalOutputs[i]);
        outputs.append(output);
        if (i < file.additionalOutputFigures.size() && !file.additionalOutputFigures[i].empty()) {
            change.additionalOutputs.append(output + QStringLiteral("  (")
                                            + QString::fromStdString(file.additionalOutputFigures[i]) + QLatin1Char(')'));
            change.loudnessCurves = true;
        } else {
            change.additionalOutputs.append(output);
        }
    }
    // A card of an earlier run: its hand-offs ran back then, and it is no
    // news of this one.
    if (file.restored)
        return;
    JournalUpdate done;
    done.stage = JournalEntry::Done;
    done.destination = QString::fromStdString(file.destination());
    done.outputs = outputs;
    writeEnd(file, done);

    if (m_videos && m_videos->handOffResult(file))
        result.videoRows = m_videos->rows();
    for (std::unique_ptr<mp3Encoder> &encoder : m_mp3HandOff.encoderHandOff(file))
        result.encoders.push_back(std::move(encoder));

    // Intermediate sources: a suffixed copy the options say to drop, or a
    // two-channel copy that existed only for the upload. Failures are
    // harmless leftovers.
    const QString source = QString::fromStdString(file.source());
    if (file.deleteSourceWhenDone || (file.monoConverted && file.preOperationsDone == 1))
        QFile::remove(source);

    ++m_doneCount;
    result.counts = FinishedCounts{m_doneCount, m_errorCount};
}

void QueueScheduler::errorSequence(QueuedFile &file, CardMirror::Entry &card, CardChange &change,
                                   QueueTickResult &result)
{
    std::string error = file.errorMessage();
    change.error = QString::fromStdString(error);
    card.error.swap(error);
    change.move = CardChange::Move::ToErrorTab;
    card.place = CardMirror::Place::ErrorTab;
    if (file.restored)
        return;
    JournalUpdate failed;
    failed.stage = JournalEntry::Failed;
    failed.error = change.error;
    failed.resubmittable = file.resubmittable();
    writeEnd(file, failed);

    ++m_errorCount;
    result.counts = FinishedCounts{m_doneCount, m_errorCount};
}

void QueueScheduler::backToQueueList(QueuedFile &file, CardMirror::Entry &card, CardChange &change)
{
    // A file submitted again from the Done or Error tab.
    if (card.place != CardMirror::Place::QueueList) {
        change.move = CardChange::Move::ToQueueList;
        card.place = CardMirror::Place::QueueList;
        // The next tick shows the record's error text again, if it has one.
        change.error = QString();
        card.error.clear();
    }
    change.source = QString::fromStdString(file.source());
    change.destination = QString::fromStdString(file.destination());
    change.name = cardprogress::displayName(QString::fromStdString(file.originalSource()));
}

std::optional<TrayNotice> QueueScheduler::finishedNotice()
{
    if (m_doneCount == 0 && m_errorCount == 0)
        return std::nullopt;
    const QString message = cardprogress::finishedCountsText(m_doneCount, m_errorCount);
    qCDebug(lcQueue).noquote() << "Audio files ready, processed:" << m_doneCount << "errors:" << m_errorCount;
    // The tab titles keep their numbers until the next change.
    m_doneCount = 0;
    m_errorCount = 0;
    return TrayNotice{cardprogress::noticeTitle(QT_TRANSLATE_NOOP("CardProgress", "Audio files ready")), message};
}

VideoTickResult QueueScheduler::videoTick()
{
    return m_videos ? m_videos->tick() : VideoTickResult();
}

void QueueScheduler::deleteRequestsTick()
{
    m_deleteRequests.tick(videoQueue());
}

ClearResult QueueScheduler::clearFinished()
{
    ClearResult result;
    if (!m_queue)
        return result;
    for (QueuedFile *file : m_queue->filesSnapshot()) {
        const int state = file->state();
        if (state != FileState::Done && state != FileState::Error && state != FileState::Canceled)
            continue;
        // Finished by the pass but not yet seen by the queue tick: its
        // hand-offs (video, MP3) have still to run.
        const CardMirror::Entry *card = m_cards.find(file->fileId);
        if (!card || card->actedState != state)
            continue;
        if (state != FileState::Done && m_videos) {
            const std::vector<VideoRow> rows = m_videos->releaseAudioOf(*file);
            result.videoRows.insert(result.videoRows.end(), rows.begin(), rows.end());
        }
        const int fileId = file->fileId;
        forgetInJournal(*file);
        result.removedFiles.push_back(fileId);
        m_cards.forget(fileId);
        m_pass.retire(m_queue->removeFile(fileId));
    }
    releaseRetiredFiles();
    return result;
}

void QueueScheduler::resubmitFailed()
{
    if (!m_queue)
        return;
    for (QueuedFile *file : m_queue->filesSnapshot()) {
        if (file->state() != FileState::Error || !file->resubmittable())
            continue;
        // As "Submit again" on the card: nothing of the failed round stays.
        takeOnAgain(*file);
        file->postProcessor.reset();
        file->setErrorMessage(std::string());
        file->preProcessingStatus = 0;
        file->setState(FileState::Waiting);
    }
}

void QueueScheduler::resubmit(int fileId)
{
    QueuedFile *file = findFile(fileId);
    if (!file || file->state() == FileState::Done)
        return;
    takeOnAgain(*file);
    file->postProcessor.reset();
    file->setState(FileState::Waiting);
    file->setErrorMessage(std::string());
    file->preProcessingStatus = 0;
}

void QueueScheduler::togglePause(int fileId)
{
    QueuedFile *file = findFile(fileId);
    if (!file)
        return;
    if (file->state() == FileState::Waiting)
        file->setState(FileState::Paused);
    else if (file->state() == FileState::Paused)
        file->setState(FileState::Waiting);
}

void QueueScheduler::removeFile(int fileId)
{
    if (!m_queue)
        return;
    if (QueuedFile *file = findFile(fileId))
        forgetInJournal(*file);
    m_cards.forget(fileId);
    m_pass.retire(m_queue->removeFile(fileId));
    releaseRetiredFiles();
}

std::vector<VideoRow> QueueScheduler::addDroppedVideos(const QStringList &videos)
{
    return m_videos ? m_videos->addDroppedVideos(videos) : std::vector<VideoRow>();
}

std::vector<VideoRow> QueueScheduler::giveUpVideos(const std::vector<qint32> &taskIds)
{
    return m_videos ? m_videos->giveUp(taskIds) : std::vector<VideoRow>();
}

void QueueScheduler::endVideoTasks()
{
    m_folderScanner.setVideoQueue(nullptr);
    m_videos.reset();
}

void QueueScheduler::releaseRetiredFiles()
{
    // A record whose pre- or post-processor still works stays until that
    // worker has ended; releasing it now would wait for it here.
    m_pass.releaseRetired([](QueuedFile &file) {
        LocalStages::releaseFinishedStages(file);
        return !file.preProcessor && !file.postProcessor;
    });
}

void QueueScheduler::takeOnAgain(QueuedFile &file)
{
    // The file counts as this run's from now on, hand-offs and all.
    file.restored = false;
    Journal *journal = m_queue->journal();
    if (!journal)
        return;
    JournalUpdate again;
    again.id = file.journalId;
    again.stage = JournalEntry::Taken;
    again.jobId = 0;
    again.error = QString();
    again.finishedAtMs = 0;
    journal->update(again);
}

void QueueScheduler::writeEnd(const QueuedFile &file, JournalUpdate &end)
{
    if (Journal *journal = m_queue->journal()) {
        end.id = file.journalId;
        end.finishedAtMs = QDateTime::currentMSecsSinceEpoch();
        journal->update(end);
    }
}

void QueueScheduler::forgetInJournal(const QueuedFile &file)
{
    if (Journal *journal = m_queue->journal())
        journal->remove(file.journalId);
}

QueuedFile *QueueScheduler::findFile(int fileId) const
{
    return m_queue ? m_queue->findFile(fileId) : nullptr;
}
