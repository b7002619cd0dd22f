/*
 * Moves video tasks through a state machine that extracts a sound track, hands it over and later
 * muxes the processed audio into a new video. addFile appends a task, and each processQueue call
 * starts or collects its ffmpeg run according to its state. After extraction a task rests until
 * setProcessedAudio supplies the audio and the output path, which sends it back into the queue for
 * encoding. Tasks refer to their runs by number, and the extracted audio path is the key that
 * joins a processed file to its task. The task list, the run list and the pending copies are
 * shared by these steps without locking.
 */
#include "video/videosupport.h"

#include "video/filemover.h"
#include "video/videocodec_process.h"
#include "video/videolog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "app/ywutil.h"

namespace {

// The words are fixed English and serve both a task's statusText and processStatusText. A code
// outside the four known ones gives "unknown" instead of failing.
QString statusName(int status)
{
    switch (status) {
    case videoCodec_Process::StatusNone: return QStringLiteral("none");
    case videoCodec_Process::StatusWorking: return QStringLiteral("working");
    case videoCodec_Process::StatusReady: return QStringLiteral("ready");
    case videoCodec_Process::StatusError: return QStringLiteral("error");
    default: return QStringLiteral("unknown");
    }
}

} // namespace

// The flag is computed from the parameter, not from m_tempFolder: m_enabled is declared first in
// the class and so is initialised before m_tempFolder has its value.
videoSupport::videoSupport(bool enabled, const QString &tempFolder)
    : m_enabled(enabled && !tempFolder.isEmpty())
    , m_tempFolder(tempFolder)
{
}

videoSupport::~videoSupport()
{
    // Stop the work on the tasks' files before the tasks remove them: copies
    // first, then the ffmpeg runs, then the tasks with their temporary audio.
    m_pendingMoves.abandonAll();
    m_processes.clear();
    m_files.clear();
}

// Asking for true has no effect while the temporary folder is empty. The folder is set at
// construction, so such an object stays disabled.
void videoSupport::setEnabled(bool enabled)
{
    m_enabled = enabled && !m_tempFolder.isEmpty();
}

void videoSupport::setMaxParallel(qint32 count)
{
    // A limit of 0 or below would make hasFreeSlot false for good and no run would start, so 0 and
    // -3 both become 1.
    m_maxParallel = std::max(1, count);
}

bool videoSupport::isVideoFile(const QString &path)
{
    static const QStringList suffixes{QStringLiteral("mpeg"), QStringLiteral("avi"), QStringLiteral("mp4"),
                                      QStringLiteral("mkv"),  QStringLiteral("mov"), QStringLiteral("wmv"),
                                      QStringLiteral("mpg")};
    // Looks at the name alone, at what follows the last dot: "clip.MP4" is accepted,
    // "clip.mp4.part" is not. The file need not exist.
    return suffixes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

// Returns null when there is no temporary folder, so callers must check the result. The task is
// just queued here; ffmpeg starts in a later processQueue pass.
videoFile *videoSupport::addFile(const QString &source, const QString &audioTarget, qint32 origin,
                                 qint32 groupId)
{
    // Without a temporary folder the extraction output would land in the
    // file system's root.
    if (m_tempFolder.isEmpty()) {
        qCWarning(lcVideo) << "No temporary folder, video not added:" << source;
        return nullptr;
    }
    auto file = std::make_unique<videoFile>();
    file->origin = origin;
    file->groupId = groupId;
    file->state = videoFile::WaitingToExtract;
    // Runs before the new record joins m_files, otherwise the task would match itself. Finished,
    // cancelled and failed tasks count as well; waitForDuplicate later decides whether there is
    // really something to wait for.
    const bool duplicate = std::any_of(m_files.cbegin(), m_files.cend(), [&source](const auto &other) {
        return ywutil::isSamePath(other->sourcePath, source);
    });
    file->sourcePath = source;
    // Ids start at 1 and are not reused within this object, which keeps the temporary names apart:
    // task 3 extracts to brivasto-temp-3.wav.
    file->id = ++m_lastFileId;
    file->tempAudioPath = QDir::toNativeSeparators(m_tempFolder + QStringLiteral("/brivasto-temp-")
                                                   + QString::number(file->id) + QStringLiteral(".wav"));
    // A leftover of an earlier run would make ffmpeg refuse the extraction.
    if (QFileInfo::exists(file->tempAudioPath))
        QFile::remove(file->tempAudioPath);
    file->audioTargetPath = audioTarget;
    if (duplicate)
        file->state = videoFile::WaitingForDuplicate;
    // The vector holds owning pointers, so growing it does not move the records. The returned
    // pointer stays valid until the queue is destroyed, as tasks are not removed before that.
    m_files.push_back(std::move(file));
    return m_files.back().get();
}

// Appends to changed without clearing it, and the result compares sizes, so entries the caller
// left in the vector do not count as changes. The steps called in the loop must not add tasks,
// because growing m_files would invalidate the iteration.
bool videoSupport::processQueue(std::vector<videoFile *> &changed)
{
    const size_t before = changed.size();
    for (const auto &entry : m_files) {
        videoFile &file = *entry;
        qCDebug(lcVideo).noquote().nospace() << "videoSupport::processQueue ID: " << file.id << ' '
                                             << file.stateText();
        bool stateChanged = false;
        switch (file.state) {
        // List order decides who gets a slot. With a limit of 1 and two tasks in state 1, this
        // pass starts the first, and the second stays in state 1 until that run has ended.
        case videoFile::WaitingToExtract: stateChanged = startRun(file, true); break;
        case videoFile::Extracting: stateChanged = collectRun(file, true); break;
        case videoFile::WaitingToEncode: stateChanged = startRun(file, false); break;
        case videoFile::Encoding: stateChanged = collectRun(file, false); break;
        case videoFile::WaitingForDuplicate: waitForDuplicate(file); break;
        // States 3 and 4 wait for setProcessedAudio; finished, cancelled and failed tasks need no
        // more work from the queue.
        default: break;
        }
        if (stateChanged)
            changed.push_back(&file);
    }
    return changed.size() > before;
}

// Returns true when the state changed, which includes the refusal that ends in ErrorEncoding. With
// no free slot, or when ffmpeg cannot be set up, the task keeps its state and the next pass tries
// again.
bool videoSupport::startRun(videoFile &file, bool extraction)
{
    if (!hasFreeSlot())
        return false;
    // A reference, so the code below serves both kinds of run and still writes the number into the
    // matching field of the task.
    qint32 &runField = extraction ? file.extractProcessId : file.encodeProcessId;
    if (!extraction
        && videoCodec_Process::targetIsAnInput(file.sourcePath, file.processedAudioPath, file.outputVideoPath)) {
        // "-y" would overwrite the user's video or audio while ffmpeg reads it.
        qCWarning(lcVideo) << "Output would overwrite an input, not muxed:" << file.outputVideoPath;
        runField = 0;
        file.state = videoFile::ErrorEncoding;
        return true;
    }
    auto run = std::make_unique<videoCodec_Process>();
    // The number is used up even if the setup fails, so there may be gaps but no repeats. 0 is
    // never handed out and can stand for "no run" in a task.
    const qint32 runId = ++m_lastProcessId;
    const bool started = extraction
        ? run->init_Decoder(runId, file.sourcePath, file.tempAudioPath)
        : run->init_Encoder(runId, file.sourcePath, file.processedAudioPath, file.outputVideoPath);
    if (!started) {
        runField = 0; // tried again on the next pass
        return false;
    }
    m_processes.push_back(std::move(run));
    runField = runId;
    file.state = extraction ? videoFile::Extracting : videoFile::Encoding;
    file.statusText = QStringLiteral("waiting");
    return true;
}

// Returns true once the task has left its running state. An extraction may take two stages over
// several passes: first the ffmpeg run, then a background copy of the WAV.
bool videoSupport::collectRun(videoFile &file, bool extraction)
{
    if (extraction) {
        // Must come before the search for the run: when a copy is pending, the run has already
        // been removed, and looking for it would only report "none".
        if (m_pendingMoves.contains(file.id)) {
            QString placed;
            if (!m_pendingMoves.takeFinished(file.id, placed))
                return false;
            setExtractionResult(file, placed);
            return true;
        }
    }

    const qint32 runId = extraction ? file.extractProcessId : file.encodeProcessId;
    videoCodec_Process *run = findRun(runId);
    if (!run) {
        file.statusText = statusName(videoCodec_Process::StatusNone);
        return false;
    }
    const int status = run->getJobStatus();
    file.statusText = statusName(status);
    if (status != videoCodec_Process::StatusReady && status != videoCodec_Process::StatusError)
        return false;
    // Destroys the run object, so run must not be used below this line; its status was copied
    // beforehand for that reason.
    removeRun(runId);

    if (status == videoCodec_Process::StatusError) {
        file.state = extraction ? videoFile::ErrorExtracting : videoFile::ErrorEncoding;
        return true;
    }
    if (!extraction) {
        file.state = videoFile::Finished;
        qCDebug(lcVideo).noquote() << QStringLiteral("Video Encoder finished: ") + file.outputVideoPath;
        return true;
    }
    return placeExtractedAudio(file);
}

// Returns true if the task got its result at once. In the other case it stays in Extracting with
// false, and collectRun finds the copy under the task's id on later passes.
bool videoSupport::placeExtractedAudio(videoFile &file)
{
    if (FileMover::isSameFolder(file.tempAudioPath, file.audioTargetPath)) {
        setExtractionResult(file, moveFile(file.tempAudioPath, file.audioTargetPath));
        return true;
    }
    // A copy to another folder can take long for a long video; it runs off
    // the GUI thread and a later pass collects it.
    m_pendingMoves.start(file.id, file.tempAudioPath, file.audioTargetPath);
    return false;
}

void videoSupport::setExtractionResult(videoFile &file, const QString &placed)
{
    if (placed.isEmpty()) {
        file.state = videoFile::ErrorExtracting;
        return;
    }
    // Stores the path the move reports rather than audioTargetPath. This value is the key by which
    // setProcessedAudio and findByExtractedAudio recognise the task.
    file.extractedAudioPath = QDir::toNativeSeparators(placed);
    file.state = videoFile::ExtractedAudioReady;
}

// Lets a second task for the same video reuse the first one's WAV instead of extracting again.
// While task A is in states 1 to 4, B waits. Once A reaches 5 and its WAV is on disk, B takes over
// the path and goes to state 4. If A was cancelled or failed, B goes to state 1 and extracts for
// itself.
void videoSupport::waitForDuplicate(videoFile &file)
{
    bool mustWait = false;
    for (const auto &other : m_files) {
        if (other->id == file.id || !ywutil::isSamePath(other->sourcePath, file.sourcePath))
            continue;
        // Skips cancelled (512), failed (1024 and up) and waiting (2048) tasks. Without the upper
        // bound two duplicates would wait for each other forever.
        if (other->state < 1 || other->state > 511)
            continue;
        mustWait = true;
        if (other->state > videoFile::WaitingForProcessedAudio) {
            if (QFileInfo(other->extractedAudioPath).isFile()) {
                file.extractedAudioPath = other->extractedAudioPath;
                file.audioTargetPath = other->audioTargetPath;
                file.state = videoFile::WaitingForProcessedAudio;
                return;
            }
            // That task is past extraction but its WAV is gone, so waiting for it would bring
            // nothing. A task later in the list can still set the flag again.
            mustWait = false;
        }
    }
    if (!mustWait)
        file.state = videoFile::WaitingToExtract;
}

videoFile *videoSupport::setProcessedAudio(const QString &extractedAudio, const QString &processedAudio,
                                           const QString &outputVideo)
{
    for (const auto &file : m_files) {
        // Tasks without extracted audio hold an empty path, so an empty key must not be compared
        // or it would match the first of them.
        if (!extractedAudio.isEmpty() && sameNormalisedPath(file->extractedAudioPath, extractedAudio)) {
            file->processedAudioPath = processedAudio;
            file->outputVideoPath = outputVideo;
            file->state = videoFile::WaitingToEncode;
            return file.get();
        }
    }
    return nullptr;
}

// Serves a second processed version of the same sound track. The copy skips extraction and starts
// in state 5, and as it is appended last, a lookup by the shared extracted path still finds an
// earlier task first.
videoFile *videoSupport::addMuxCopy(const QString &key, const QString &processedAudio,
                                    const QString &outputVideo, const videoFile &model)
{
    Q_UNUSED(key);
    auto file = std::make_unique<videoFile>();
    file->sourcePath = model.sourcePath;
    file->audioTargetPath = model.audioTargetPath;
    file->extractedAudioPath = model.extractedAudioPath;
    file->statusText = model.statusText;
    file->groupId = model.groupId;
    file->origin = model.origin;
    file->id = ++m_lastFileId;
    // Its own temporary name: the copy never extracts, and removing the
    // model's file with the copy would pull it from under the model.
    file->tempAudioPath = QDir::toNativeSeparators(m_tempFolder + QStringLiteral("/brivasto-temp-")
                                                   + QString::number(file->id) + QStringLiteral(".wav"));
    file->processedAudioPath = processedAudio;
    file->outputVideoPath = outputVideo;
    file->state = videoFile::WaitingToEncode;
    m_files.push_back(std::move(file));
    return m_files.back().get();
}

videoFile *videoSupport::findByExtractedAudio(const QString &path) const
{
    for (const auto &file : m_files) {
        qCDebug(lcVideo) << "Compare" << normalisedPath(file->extractedAudioPath) << normalisedPath(path);
        if (!path.isEmpty() && sameNormalisedPath(file->extractedAudioPath, path))
            return file.get();
    }
    return nullptr;
}

videoFile *videoSupport::findById(qint32 id) const
{
    for (const auto &file : m_files) {
        if (file->id == id)
            return file.get();
    }
    return nullptr;
}

std::vector<videoFile *> videoSupport::filesOfGroup(qint32 groupId) const
{
    std::vector<videoFile *> group;
    for (const auto &file : m_files) {
        if (file->groupId == groupId)
            group.push_back(file.get());
    }
    return group;
}

void videoSupport::cancelGroup(qint32 groupId)
{
    for (videoFile *file : filesOfGroup(groupId))
        file->state = videoFile::Cancelled;
}

// An unknown or empty group gives true, as there is no task left to wait for.
bool videoSupport::groupExtractionDone(qint32 groupId) const
{
    const auto group = filesOfGroup(groupId);
    return std::all_of(group.cbegin(), group.cend(), [](const videoFile *file) {
        return file->state == videoFile::ExtractedAudioReady || file->hasError();
    });
}

// Extracting also covers tasks whose ffmpeg run has ended while the WAV is still being copied, so
// the list can be longer than the number of running processes.
std::vector<videoFile *> videoSupport::activeFiles() const
{
    std::vector<videoFile *> active;
    for (const auto &file : m_files) {
        if (file->state == videoFile::Extracting || file->state == videoFile::Encoding)
            active.push_back(file.get());
    }
    return active;
}

void videoSupport::counts(qint32 &total, qint32 &inProgress, qint32 &finished, qint32 &cancelled,
                          qint32 &errors) const
{
    total = qint32(m_files.size());
    inProgress = finished = cancelled = errors = 0;
    for (const auto &file : m_files) {
        if (file->state == videoFile::Finished)
            ++finished;
        else if (file->state == videoFile::Cancelled)
            ++cancelled;
        else if (file->hasError())
            ++errors;
        else
            ++inProgress;
    }
}

bool videoSupport::isProcessedAudioInUse(const QString &path) const
{
    // Tasks that have received no processed audio hold an empty path, so an empty argument names
    // no audio in use.
    if (path.isEmpty())
        return false;
    return std::any_of(m_files.cbegin(), m_files.cend(), [&path](const auto &file) {
        return file->state < videoFile::Error && file->state != videoFile::Finished
               && ywutil::isSamePath(file->processedAudioPath, path);
    });
}

QString videoSupport::moveFile(const QString &source, const QString &target)
{
    return FileMover::move(source, target);
}

// Runs that have ended but are not collected yet do not occupy a slot. With a limit of 2 and one
// run working and one ready, the count is 1 and another may start.
bool videoSupport::hasFreeSlot() const
{
    const auto unfinished = std::count_if(m_processes.cbegin(), m_processes.cend(), [](const auto &run) {
        const int status = run->getJobStatus();
        return status == videoCodec_Process::StatusNone || status == videoCodec_Process::StatusWorking;
    });
    return unfinished < m_maxParallel;
}

// Gives "none" for a run that was already collected too, because collectRun removes it from the
// list.
QString videoSupport::processStatusText(qint32 runId) const
{
    videoCodec_Process *run = findRun(runId);
    return statusName(run ? run->getJobStatus() : videoCodec_Process::StatusNone);
}

videoCodec_Process *videoSupport::findRun(qint32 runId) const
{
    for (const auto &run : m_processes) {
        if (run->id() == runId)
            return run.get();
    }
    return nullptr;
}

void videoSupport::removeRun(qint32 runId)
{
    m_processes.erase(std::remove_if(m_processes.begin(), m_processes.end(),
                                     [runId](const auto &run) { return run->id() == runId; }),
                      m_processes.end());
}

// Shortens a doubled leading slash before the separators are converted, so "//data/a.wav" and
// "/data/a.wav" give the same key. Doubled slashes further inside the path are kept.
QString videoSupport::normalisedPath(const QString &path)
{
    QString result = path;
    if (result.startsWith(QLatin1String("//")))
        result.replace(0, 2, QStringLiteral("/"));
    return QDir::toNativeSeparators(result);
}

// Compares text without touching the disk and ignores case, so it also works for files that have
// been moved or deleted.
bool videoSupport::sameNormalisedPath(const QString &a, const QString &b)
{
    return normalisedPath(a).compare(normalisedPath(b), Qt::CaseInsensitive) == 0;
}
