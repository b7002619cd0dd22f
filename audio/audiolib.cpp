#include "audio/audiolib.h"

#include "audio/audioerror.h"

#include <lame/lame.h>
#include <sys/stat.h>

namespace audiolib {

namespace {
// Per thread, like errno: workers on their own handles must not see each
// other's failures.
thread_local int t_lastError = NoError;
}

void setLastError(int code)
{
    t_lastError = code;
}

bool init()
{
    t_lastError = NoError;
    // The only shared resource worth checking up front: can LAME run at all?
    lame_global_flags *gfp = lame_init();
    if (!gfp) {
        t_lastError = EncoderError;
        return false;
    }
    lame_close(gfp);
    return true;
}

void release()
{
    // Nothing global is held; every object releases its own handles.
}

int lastErrorCode()
{
    return t_lastError;
}

bool isSameFile(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char *errorText(int code)
{
    switch (code) {
    case NoError: return "no error";
    case MemoryError: return "out of memory";
    case FileOpenError: return "the file cannot be opened";
    case FileFormatError: return "not a supported audio file";
    case HandleError: return "the stream or writer is not open";
    case ArgumentError: return "invalid argument";
    case DecodeError: return "decoding failed";
    case CreateError: return "the output file cannot be created";
    case WriteError: return "writing the output failed";
    case EncoderError: return "the MP3 encoder failed";
    case NotAvailableError: return "not available";
    case BusyError: return "a writer is attached already";
    default: return "unknown error";
    }
}

std::uint32_t mp3EncoderVersion()
{
    lame_version_t v{};
    get_lame_version_numerical(&v);
    return (std::uint32_t(v.major & 0xFF) << 24) | (std::uint32_t(v.minor & 0xFF) << 16)
        | (std::uint32_t(v.alpha & 0xFF) << 8) | std::uint32_t(v.beta & 0xFF);
}

} // namespace audiolib
