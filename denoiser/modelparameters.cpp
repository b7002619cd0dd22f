/*
 * Reads the optional settings file line by line into the parameters, checking each name and range
 * against one table. Fields without a line keep the value they came in with, and the first bad
 * line ends the load.
 */
#include "denoiser/modelparameters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// Also strips a carriage return, so files with Windows line ends parse alike.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The member pointer lets one loop fill any field; a new setting needs only a row in the table.
struct Key
{
    const char *name;
    double ModelParameters::*field;
    double minimum;
    double maximum;
};

// The ranges are afftdn's own where the value goes to it.
const Key keys[] = {
    {"reduction_db", &ModelParameters::reductionDb, 0.01, 97.0},
    {"floor_offset_db", &ModelParameters::floorOffsetDb, -20.0, 20.0},
    {"noise_percentile", &ModelParameters::noisePercentile, 1.0, 50.0},
    {"tracking_window_s", &ModelParameters::trackingWindowSeconds, 0.5, 600.0},
    {"fade_s", &ModelParameters::fadeSeconds, 0.0, 5.0},
};

} // namespace

bool loadModelParameters(const std::string &folder, ModelParameters &parameters, std::string &error)
{
    const std::string path = folder + "/" + modelFileName;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return true; // no parameter file: the built-in values
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the model parameters " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        line = trimmed(line);
        if (line.empty())
            continue;
        const auto equals = line.find('=');
        // Without an equals sign the whole line becomes the name and the value stays empty, which
        // is rejected below.
        const std::string name = trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
        const Key *key = nullptr;
        for (const Key &candidate : keys) {
            if (name == candidate.name)
                key = &candidate;
        }
        errno = 0;
        char *end = nullptr;
        const double parsed = value.empty() ? NAN : std::strtod(value.c_str(), &end);
        // The comparisons are negated so that NaN fails them, both for an empty value and for a
        // written "nan". The end check rejects trailing text such as "20dB", and errno, cleared
        // above, reveals overflow.
        if (!key || errno != 0 || end != value.c_str() + value.size() || !(parsed >= key->minimum)
            || !(parsed <= key->maximum)) {
            error = path + ":" + std::to_string(number) + ": bad parameter line: " + line;
            return false;
        }
        // Applied at once: a repeated key takes its last value, and a later bad line does not undo
        // earlier ones.
        parameters.*(key->field) = parsed;
    }
    // getline stops at the end of the file and on a read error alike; bad() singles out the error.
    if (in.bad()) {
        error = "cannot read the model parameters " + path;
        return false;
    }
    return true;
}
