#pragma once

class Journal;
class QueueManager;

namespace journalresume {

// The client stopped while the service was receiving the file: it may have
// made a job of it, so the file is not sent again without the user.
inline constexpr const char *bodySentText =
    "The client stopped while the service was receiving this file. Use Submit again to send it anew.";

// Puts what the journal holds from earlier runs back into the queue, once,
// before the first pass: unfinished files carry on from the stage they had
// reached (queued again, polled and downloaded without a new upload, or
// post-processed from the downloaded result); those that cannot (the
// upload's outcome unknown, the source or the downloaded result gone)
// become Error cards that say why; finished files come back as the Done
// and Error cards they were. Returns how many unfinished files came back,
// and tells the queue manager for its status line.
int resume(QueueManager &queue, Journal &journal);

} // namespace journalresume
