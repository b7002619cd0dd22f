#pragma once

#include "audio/mp3encoder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

// What the engine's ticks hand back to the window: plain values that say what
// the window must show, so that the engine never touches a widget. A tick
// lists only what changed; everything else stays as the window shows it.

// A tray notice: information icon, shown for 10000 ms.
struct TrayNotice
{
    QString title;
    QString message;
};

// One file's card, as the queue tick changed it. Only the parts that are set
// changed.
struct CardChange
{
    enum class Move {
        Stay,
        ToQueueList, // full layout, blue, default tint, no error text
        ToDoneTab,   // compact, black, green tint, the additional outputs
        ToErrorTab,  // compact with the error line, red, red tint
    };

    int fileId = 0;
    // The first time the file is seen: a card at the end of the queue list
    // (unless the file has one already), showing source and destination.
    bool created = false;
    std::optional<QString> status; // the state's display name
    std::optional<QString> details;
    // The bar's position in per mille of the step; -1: the step gives no figure.
    std::optional<int> progress;
    std::optional<QString> error;
    // The state the card now stands for (the card's lastState).
    std::optional<int> enteredState;
    Move move = Move::Stay;
    std::optional<QString> source;
    std::optional<QString> destination;
    // The file's name for people: the file first submitted, a video's
    // name for its sound track.
    std::optional<QString> name;
    QStringList additionalOutputs; // ToDoneTab: one line each
    bool loudnessCurves = false;   // ToDoneTab: some of them were normalised, their curves can be shown
};

// Files that reached Done and Error since the last notice; the Done and
// Error tab titles show them.
struct FinishedCounts
{
    quint32 done = 0;
    quint32 errors = 0;
};

// One row of the video task list, keyed by the task's id.
struct VideoRow
{
    qint32 taskId = 0;
    QString name;                  // complete base name of the video
    QString folder;                // its absolute folder, native separators
    QString status;                // the task's stateText
    std::optional<QString> result; // the video being written, once muxing began
};

// The extracted audio of a group of dropped videos, to be offered in the
// add-file dialogs. Its tasks wait for the processed audio meanwhile; when
// nothing is queued they are given up (QueueScheduler::giveUpVideos).
struct VideoAudioOffer
{
    QList<QUrl> audio;
    QStringList videos; // the video of each audio file: it names the result
    std::vector<qint32> taskIds;
};

// How far the files taken on since the queue was last empty are: the
// status line and the taskbar entry show it.
struct BatchProgress
{
    quint32 finished = 0; // Done or Error
    quint32 total = 0;    // finished and still to do
    qint64 msLeft = -1;   // -1 while it cannot be estimated

    bool active() const { return total > finished; }
    bool operator==(const BatchProgress &other) const
    {
        return finished == other.finished && total == other.total && msLeft == other.msLeft;
    }
    bool operator!=(const BatchProgress &other) const { return !(*this == other); }
};

struct QueueTickResult
{
    std::vector<CardChange> cards; // in the order of the queue's list
    std::optional<FinishedCounts> counts; // set when a file reached Done or Error
    std::optional<TrayNotice> notice;     // "Audio files ready"
    std::optional<BatchProgress> batch;   // set when it changed
    std::vector<VideoRow> videoRows;      // rows the video hand-off changed
    // MP3 copies of finished files, started: the window's encoder list shows
    // and owns them (and must release them before the scheduler goes).
    std::vector<std::unique_ptr<mp3Encoder>> encoders;
};

struct VideoTickResult
{
    std::vector<VideoRow> rows; // made when missing, in this order
    std::vector<VideoAudioOffer> offers;
    std::optional<TrayNotice> notice; // "Video files ready"
};

// What "Clear done/error" took away.
struct ClearResult
{
    std::vector<int> removedFiles;
    std::vector<VideoRow> videoRows; // videos given up with a failed file
};
