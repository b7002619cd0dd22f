// Measures each file given with a K-weighting meter of 0.4 s blocks and prints
// one line per file: "<lufs> LUFS dbrms=<value> seconds=<wall time>", where
// the time covers opening the file and the whole measurement. With
// --one-pass a long file is not measured in two halves at once.
//
// --all FILE measures everything the loudness tool shows, in the one read:
// "seconds=<wall time>", then the last line
// "lufs=<n> lra=<n> tp=<n> m_max=<n> s_max=<n>" (LUFS, LU, dBTP).
//
// --normalize TARGET --ceiling DBTP IN OUT writes OUT as the loudness tool
// does (TARGET like "-16 LUFS" or "-20 dBrms"; DBTP a number or "none"),
// and prints "gain_db=<n> limited_db=<n> seconds=<n>".
#include "audio/loudnessmeter.h"
#include "audio/normalization.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

double dbOf(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

int measureAll(const char *path)
{
    const auto start = std::chrono::steady_clock::now();
    LoudnessMeter meter(path, "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.integratedLoudness();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("seconds=%.3f\n", took.count());
    std::printf("lufs=%.2f lra=%.2f tp=%.2f m_max=%.2f s_max=%.2f\n", meter.lufs(), meter.loudnessRange(),
                dbOf(meter.truePeak()), meter.maxMomentary(), meter.maxShortTerm());
    return 0;
}

int normalize(const std::string &target, const std::string &ceiling, const char *in, const char *out)
{
    std::string value = target;
    for (char &c : value)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    bool lufs = false;
    if (value.size() > 4 && value.compare(value.size() - 4, 4, "lufs") == 0) {
        lufs = true;
        value.resize(value.size() - 4);
    } else if (value.size() > 5 && value.compare(value.size() - 5, 5, "dbrms") == 0) {
        value.resize(value.size() - 5);
    } else {
        std::fprintf(stderr, "target must end in LUFS or dBrms: %s\n", target.c_str());
        return 2;
    }
    const float goal = std::strtof(value.c_str(), nullptr);
    const double ceilingDb = ceiling == "none" ? NAN : std::strtod(ceiling.c_str(), nullptr);

    const auto start = std::chrono::steady_clock::now();
    LoudnessMeter meter(in, "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.integratedLoudness();
    const float gain = normalization::gainFor(goal, lufs ? meter.lufs() : meter.dbRms());
    const normalization::Written written =
        normalization::writeNormalized(in, out, gain, ceilingDb, {goal, lufs}, [] { return false; });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!written.ok) {
        std::fprintf(stderr, "%s: writing failed (error %d)\n", out, written.errorCode);
        return 1;
    }
    std::printf("gain_db=%.2f limited_db=%.2f seconds=%.3f\n", dbOf(written.gain), written.limitedDb, took.count());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "--all") == 0)
            return measureAll(argv[2]);
        if (argc == 7 && std::strcmp(argv[1], "--normalize") == 0 && std::strcmp(argv[3], "--ceiling") == 0)
            return normalize(argv[2], argv[4], argv[5], argv[6]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    int first = 1;
    const bool onePass = argc > 1 && std::strcmp(argv[1], "--one-pass") == 0;
    if (onePass)
        ++first;
    if (argc <= first) {
        std::fprintf(stderr,
                     "usage: %s [--one-pass] FILE...\n"
                     "       %s --all FILE\n"
                     "       %s --normalize TARGET --ceiling DBTP|none IN OUT\n",
                     argv[0], argv[0], argv[0]);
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
