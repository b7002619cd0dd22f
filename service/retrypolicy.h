#pragma once

#include "app/steadyclock.h"

#include <memory>

// How the client retries the service when it fails: the pause after a
// failure starts at baseDelayMs and doubles up to maxDelayMs, and a success
// starts it again from the base. The rest bounds how long a paid job is
// kept trying before its file fails. Tests shorten all of it, and may hand
// in a clock of their own that they move on instead of waiting.
struct RetryPolicy
{
    int baseDelayMs = 1000;
    int maxDelayMs = 60000;
    // A poll or result download that fails for a passing reason (no
    // connection, a 5xx, a reply that does not parse, a cut transfer) is
    // tried again until it has failed this many times in a row ...
    int minAttempts = 5;
    // ... and for at least this long since the first of those failures.
    int minRetryMs = 120000;
    // An upload refused with 401 goes again after each new sign-in, but
    // this many refusals fail the file.
    int maxUploadRefusals = 3;
    // What the pauses and the retry time are measured on; null: the
    // machine's monotonic clock.
    std::shared_ptr<const SteadyClock> clock;
};
