// Reference figures for bench-loudness: the integrated loudness of each file
// by libebur128, read with libsndfile. Prints one line per file:
// "<lufs> LUFS seconds=<wall time>".
#include <ebur128.h>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <vector>

static int measure(const char *path)
{
    const auto start = std::chrono::steady_clock::now();
    SF_INFO info {};
    SNDFILE *sf = sf_open(path, SFM_READ, &info);
    if (!sf) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    ebur128_state *st = ebur128_init(unsigned(info.channels), unsigned(info.samplerate), EBUR128_MODE_I);
    if (!st) {
        sf_close(sf);
        std::fprintf(stderr, "%s: ebur128_init failed\n", path);
        return 1;
    }
    // One second per read, so the library's per-call cost does not weigh.
    const sf_count_t chunk = info.samplerate;
    std::vector<float> buf(std::size_t(chunk) * std::size_t(info.channels));
    sf_count_t got;
    while ((got = sf_readf_float(sf, buf.data(), chunk)) > 0)
        ebur128_add_frames_float(st, buf.data(), std::size_t(got));
    double lufs = 0.0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    sf_close(sf);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.4f LUFS seconds=%.3f\n", lufs, took.count());
    std::fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i)
        rc |= measure(argv[i]);
    return rc;
}
