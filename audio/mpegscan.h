#pragma once

#include <cstdint>
#include <string>

// Exact length of an MP3 without a LAME/Xing/VBRI header. Such files give no
// length up front, and the decoder estimates it from the file size; walking
// the frame headers gives the decoded length without decoding anything.
namespace audiolib::mpegscan {

// Decoded sample frames of the file, or -1 when the file carries a length
// header of its own (the decoder's value is then exact) or cannot be walked
// (free-format bitrate, read error).
std::int64_t decodedFrames(const std::string &path);

} // namespace audiolib::mpegscan
