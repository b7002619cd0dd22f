#include "mpegscan.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace audiolib::mpegscan {

namespace {

struct FrameHeader {
    int length = 0;      // bytes, header included
    int samples = 0;     // sample frames it decodes to
    int sideInfo = 0;    // bytes of Layer III side information after the header
};

const int kBitrates[2][3][15] = {
    { // MPEG-1: Layer I, II, III
      { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { // MPEG-2 and 2.5
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
};
const int kRates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

// false for anything that is not a usable frame header; free-format frames
// (bitrate index 0) are reported through `freeFormat`.
bool parse(const unsigned char *h, FrameHeader &out, bool &freeFormat)
{
    freeFormat = false;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3; // 0 = 2.5, 1 = reserved, 2 = 2, 3 = 1
    const int layerBits = (h[1] >> 1) & 3; // 1 = III, 2 = II, 3 = I
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    if (bitrateIndex == 0) {
        freeFormat = true;
        return false;
    }
    const bool mpeg1 = version == 3;
    const int layer = 4 - layerBits; // 1, 2 or 3
    const int rate = kRates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    const int padding = (h[2] >> 1) & 1;
    const bool mono = (h[3] >> 6) == 3;
    if (layer == 1) {
        out.length = (12 * bitrate / rate + padding) * 4;
        out.samples = 384;
    } else if (layer == 2 || mpeg1) {
        out.length = 144 * bitrate / rate + padding;
        out.samples = 1152;
    } else {
        out.length = 72 * bitrate / rate + padding;
        out.samples = 576;
    }
    out.sideInfo = layer != 3 ? 0 : (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    return out.length > 4;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

std::int64_t decodedFrames(const std::string &path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return -1;
    std::FILE *f = file.get();
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    if (size < 0)
        return -1;
    long end = size;
    // An ID3v1 tag at the end is not audio.
    if (size >= 128 && std::fseek(f, size - 128, SEEK_SET) == 0) {
        char tag[3];
        if (std::fread(tag, 1, 3, f) == 3 && std::memcmp(tag, "TAG", 3) == 0)
            end = size - 128;
    }

    long pos = 0;
    // Skip an ID3v2 tag (size as a synch-safe integer, footer optional).
    unsigned char id3[10];
    if (std::fseek(f, 0, SEEK_SET) == 0 && std::fread(id3, 1, 10, f) == 10 && std::memcmp(id3, "ID3", 3) == 0) {
        const long tagSize = (long(id3[6] & 0x7F) << 21) | (long(id3[7] & 0x7F) << 14)
            | (long(id3[8] & 0x7F) << 7) | long(id3[9] & 0x7F);
        pos = 10 + tagSize + ((id3[5] & 0x10) ? 10 : 0);
    }

    std::int64_t frames = 0;
    bool first = true;
    unsigned char h[48];
    while (pos + 4 <= end) {
        if (std::fseek(f, pos, SEEK_SET) != 0)
            return -1;
        const size_t got = std::fread(h, 1, sizeof h, f);
        if (got < 4)
            break;
        FrameHeader fh;
        bool freeFormat = false;
        if (!parse(h, fh, freeFormat)) {
            if (freeFormat)
                return -1;
            ++pos; // lost sync: look for the next header
            continue;
        }
        if (pos + fh.length > end)
            break; // an incomplete last frame is not decoded
        if (first) {
            first = false;
            const size_t tagAt = 4 + size_t(fh.sideInfo);
            if (tagAt + 4 <= got && (std::memcmp(h + tagAt, "Xing", 4) == 0 || std::memcmp(h + tagAt, "Info", 4) == 0))
                return -1;
            if (36 + 4 <= got && std::memcmp(h + 36, "VBRI", 4) == 0)
                return -1;
        }
        frames += fh.samples;
        pos += fh.length;
    }
    return frames;
}

} // namespace audiolib::mpegscan
