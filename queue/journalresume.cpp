/*
 * Turns the journal's loaded entries into queue files, one restoreFile() call per entry. Finished
 * entries go straight back; an unfinished one is first checked for what its next stage needs,
 * which decides between Waiting and Error. The loaded list is emptied at the end, so a second call
 * finds nothing to restore.
 */
#include "queue/journalresume.h"

#include "queue/journal.h"
#include "queue/queuelog.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"

#include <QFileInfo>

namespace {

// Only an unfinished file is looked at on disk: what it needs next.
QString reasonItCannotGoOn(const JournalEntry &entry)
{
    switch (entry.stage) {
    case JournalEntry::Taken:
        if (!QFileInfo::exists(entry.source))
            return QStringLiteral("Source file does not exist.");
        return QString();
    case JournalEntry::BodySent:
        return QString::fromLatin1(journalresume::bodySentText);
    case JournalEntry::JobKnown:
        // 0 is the entry's default: no job id was stored, so there is nothing to poll.
        return entry.jobId > 0 ? QString() : QStringLiteral("The job of this file is not known.");
    case JournalEntry::Downloaded:
        if (!QFileInfo::exists(entry.result))
            return QStringLiteral("The downloaded result is gone: ") + entry.result;
        return QString();
    default:
        return QStringLiteral("Unknown journal stage %1.").arg(entry.stage);
    }
}

} // namespace

int journalresume::resume(QueueManager &queue, Journal &journal)
{
    int resumed = 0;
    for (const JournalEntry &entry : journal.loaded()) {
        if (JournalEntry::isFinished(entry.stage)) {
            QueuedFile *file = queue.restoreFile(entry, entry.stage == JournalEntry::Done ? FileState::Done
                                                                                          : FileState::Error);
            file->restored = true;
            continue;
        }
        // Counted before the check, so unfinished files that end as Error count too: three Waiting
        // and two Error give 5.
        ++resumed;
        const QString reason = reasonItCannotGoOn(entry);
        if (reason.isEmpty()) {
            queue.restoreFile(entry, FileState::Waiting);
            continue;
        }
        JournalEntry failed = entry;
        failed.error = reason;
        // The user decides whether it goes again.
        failed.resubmittable = true;
        queue.restoreFile(failed, FileState::Error);
    }
    // Only after the loop, which walks this very list by reference.
    journal.releaseLoaded();
    if (resumed > 0)
        qCInfo(lcQueue) << "Carried on with" << resumed << "files of the last run";
    queue.setResumedCount(resumed);
    return resumed;
}
