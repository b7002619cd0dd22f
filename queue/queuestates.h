#pragma once

// State values of a queued file and of the queue manager. The numbers are
// part of the interface: the main window and the log-in dialog compare them
// (an odd manager state means "signed in or trying to").
namespace FileState {
enum : int {
    Waiting = 1,
    Paused = 2,
    PreProcessing = 3,
    Running = 4,
    PostProcessing = 5,
    Done = 6,
    Error = 7,
    Canceled = 8,
};
} // namespace FileState

namespace ManagerState {
enum : int {
    Initializing = 0,
    Running = 1,
    StopRequested = 8,
    Finished = 16,
    Error = 100,
    WaitingForLoginInfo = 1027,
    GettingPresets = 1029,
    // Set in both states that keep the pass away from the sessions.
    NotReadyBit = 1024,
};
} // namespace ManagerState
