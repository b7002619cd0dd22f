#pragma once

// Internal: records a failure for audiolib::lastErrorCode() on this thread.
namespace audiolib {
void setLastError(int code);
}
