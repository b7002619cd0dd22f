// Measures each file given with a K-weighting meter of 0.4 s blocks and prints
// one line per file: "<lufs> LUFS dbrms=<value> seconds=<wall time>", where
// the time covers opening the file and the whole measurement.
#include "loudnessmeter.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const auto start = std::chrono::steady_clock::now();
            LoudnessMeter meter(argv[i], "K-weighting", 0.4f);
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
