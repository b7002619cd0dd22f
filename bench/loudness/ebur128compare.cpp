// Reference figures for bench-loudness: the integrated loudness of each file
// by libebur128, read with libsndfile. Prints one line per file:
// "<lufs> LUFS seconds=<wall time>". With --all first, the loudness range
// and the true peak are measured too, and each file's line reads
// "lufs=<n> lra=<n> tp=<n> seconds=<wall time>".
#include <ebur128.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

static bool all = false;

static int measure(const char *path)
{
    const auto start = std::chrono::steady_clock::now();
    SF_INFO info {};
    SNDFILE *sf = sf_open(path, SFM_READ, &info);
    if (!sf) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    ebur128_state *st = ebur128_init(unsigned(info.channels), unsigned(info.samplerate), all ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_I);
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
    double lra = 0.0;
    double tp = 0.0;
    if (all) {
        ebur128_loudness_range(st, &lra);
        for (unsigned c = 0; c < unsigned(info.channels); ++c) {
            double peak = 0.0;
            ebur128_true_peak(st, c, &peak);
            tp = peak > tp ? peak : tp;
        }
    }
    ebur128_destroy(&st);
    sf_close(sf);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (all)
        std::printf("lufs=%.2f lra=%.2f tp=%.2f seconds=%.3f\n", lufs, lra, 20.0 * std::log10(tp), took.count());
    else
        std::printf("%.4f LUFS seconds=%.3f\n", lufs, took.count());
    std::fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--all") == 0) {
        all = true;
        ++first;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--all] FILE...\n", argv[0]);
        return 2;
    }
    int rc = 0;
    for (int i = first; i < argc; ++i)
        rc |= measure(argv[i]);
    return rc;
}
