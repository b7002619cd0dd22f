/*
 * Keeps one file's mutable data behind fileMutex and reports changes to it. The setters for what a
 * card shows compare first, store the new value and call markChanged(), which hands the file id to
 * ChangedFiles once and then only touches it until takeChangeMark() rearms the mark. The
 * destination is also mirrored in a DestinationIndex, updated under the same lock so that both
 * agree.
 */
#include "queue/queuedfile.h"

#include "queue/changedfiles.h"
#include "queue/destinationindex.h"
#include "queue/queuestates.h"

#include <QString>

#include <stdexcept>

namespace {

// Ids are shared by sessions and cards; starting well away from small numbers
// keeps them from being mistaken for list positions or states.
std::atomic_int nextFileId{2000};

// Counted in characters, so a cut never splits a UTF-8 sequence.
std::string tail10(const std::string &path)
{
    // The last ten keep the file name's end: "/data/clip.mp4" becomes "a/clip.mp4".
    const QString text = QString::fromStdString(path);
    return text.size() > 10 ? text.right(10).toStdString() : path;
}

} // namespace

// The atomic counter gives files created on different threads distinct ids, the first being 2000.
QueuedFile::QueuedFile(const std::string &source, const std::string &destination, const std::string &preset,
                       const FileOptions &options, int priority)
    : priority(priority)
    , options(options)
    , steps(ProcessingSteps::fromFileOptions(options))
    , fileId(nextFileId++)
    , preset(preset)
    , m_source(source)
    , m_destination(destination)
{
}

QueuedFile::~QueuedFile() = default;

// Like the other getters, returns a copy made under the lock, so the caller's string stays valid
// when another thread sets a new one.
std::string QueuedFile::source() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_source;
}

void QueuedFile::setSource(const std::string &path)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (m_source == path)
        return;
    m_source = path;
    markChanged();
}

std::string QueuedFile::destination() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_destination;
}

void QueuedFile::setDestination(const std::string &path)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (m_destination == path)
        return;
    // The index must drop the old path while m_destination still holds it. It is called with
    // fileMutex held, so it must not call back into this file's locking methods.
    if (m_destinations) {
        m_destinations->remove(m_destination);
        m_destinations->add(path);
    }
    m_destination = path;
    markChanged();
}

std::string QueuedFile::errorMessage() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_errorMessage;
}

void QueuedFile::setErrorMessage(const std::string &text)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (m_errorMessage == text)
        return;
    m_errorMessage = text;
    markChanged();
}

std::string QueuedFile::details() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_details;
}

void QueuedFile::setDetails(const std::string &text)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (m_details == text)
        return;
    m_details = text;
    markChanged();
}

StepProgress QueuedFile::progress() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_progress;
}

void QueuedFile::setProgress(const StepProgress &progress)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (m_progress == progress)
        return;
    m_progress = progress;
    markChanged();
}

bool QueuedFile::resubmittable() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_resubmittable;
}

// Does not call markChanged(), so a change of this flag alone is not reported.
void QueuedFile::setResubmittable(bool value)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    m_resubmittable = value;
}

int QueuedFile::state() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_state;
}

void QueuedFile::setState(int state)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    // Reset before the comparison below, so that entering the same state again still clears the
    // flag, although it reports no change and keeps the progress.
    if (state == FileState::PreProcessing)
        preDone = false;
    else if (state == FileState::PostProcessing)
        postDone = false;
    if (m_state == state)
        return;
    m_state = state;
    // The next state is another step: what the last one reached is not its.
    m_progress = StepProgress();
    markChanged();
}

void QueuedFile::fail(bool resubmittable)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    // Compared before m_state is overwritten. The earlier error message stays as it was.
    if (m_state != FileState::Error)
        markChanged();
    m_state = FileState::Error;
    m_resubmittable = resubmittable;
}

void QueuedFile::fail(const std::string &message, bool resubmittable)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (m_state != FileState::Error || m_errorMessage != message)
        markChanged();
    m_state = FileState::Error;
    m_errorMessage = message;
    m_resubmittable = resubmittable;
}

std::string QueuedFile::originalSource() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return m_originalSource;
}

void QueuedFile::setOriginalSource(const std::string &path)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    // A separate flag rather than a test for empty text, so even an empty path can be set only
    // once.
    if (m_originalSourceSet)
        throw std::runtime_error("original source file already set");
    m_originalSource = path;
    m_originalSourceSet = true;
}

void QueuedFile::reportChangesTo(ChangedFiles *changes)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    m_changes = changes;
    // A mark given to the previous receiver says nothing to the new one, so the next change must
    // call mark() again.
    m_changeMarked = false;
}

void QueuedFile::indexDestinationIn(DestinationIndex *index)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    // Returning early avoids removing and adding the same path. A null index just takes the file
    // out of the old one.
    if (m_destinations == index)
        return;
    if (m_destinations)
        m_destinations->remove(m_destination);
    m_destinations = index;
    if (m_destinations)
        m_destinations->add(m_destination);
}

// Call it before reading the values: a change that lands in between then marks the file again
// instead of going unnoticed.
void QueuedFile::takeChangeMark()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    m_changeMarked = false;
}

// The caller must hold fileMutex; locking it here again would deadlock, as std::mutex is not
// recursive. Three different progress values in a row give one mark() and two touch() calls.
void QueuedFile::markChanged()
{
    if (!m_changes)
        return;
    if (m_changeMarked) {
        m_changes->touch();
        return;
    }
    m_changeMarked = true;
    m_changes->mark(fileId);
}

const char *QueuedFile::stateName(int state)
{
    switch (state) {
    case FileState::Waiting: return "Waiting";
    case FileState::Paused: return "Paused";
    case FileState::PreProcessing: return "Pre processing";
    case FileState::Running: return "Running";
    case FileState::PostProcessing: return "Post processing";
    case FileState::Done: return "Done";
    case FileState::Error: return "Error";
    case FileState::Canceled: return "Canceled";
    default: return "Unknown State";
    }
}

// Reads the members directly because the getters would lock fileMutex a second time.
std::string QueuedFile::dumpText() const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return "File ID: " + std::to_string(fileId) + " Session ID: " + std::to_string(sessionId.load())
        + " details: " + m_details + " state: " + std::to_string(m_state) + " srcfile: " + tail10(m_source)
        + " destfile: " + tail10(m_destination) + " errorMessage: " + m_errorMessage;
}
