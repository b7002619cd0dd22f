// Measures each file given with a K-weighting meter of 0.4 s blocks and prints
// one line per file: "<lufs> LUFS dbrms=<value> seconds=<wall time>", where
// the time covers opening the file and the whole measurement. With
// --one-pass a long file is not measured in two halves at once.
#include "loudnessmeter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
    int first = 1;
    const bool onePass = argc > 1 && std::strcmp(argv[1], "--one-pass") == 0;
    if (onePass)
        ++first;
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--one-pass] FILE...\n", argv[0]);
        return 2;
    }
    int rc = 0;
    for (int i = first; i < argc; ++i) {
        try {
            const auto start = std::chrono::steady_clock::now();
            LoudnessMeter meter(argv[i], "K-weighting", 0.4f);
            if (onePass)
                meter.setSplitFromSeconds(0.0);
            const double lufs = meter.integratedLoudness();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("%.4f LUFS dbrms=%.4f seconds=%.3f\n", lufs, meter.dbRms(), took.count());
            std::fflush(stdout);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            rc = 1;
        }
    }
    return rc;
}
