/*
 * Turns an argument list into DenoiserOptions, stopping at the first bad argument with a message
 * in error. One pass fills the options, with parseSeconds checking the lengths, and the required
 * paths are checked last. After a false return the options may be partly filled.
 */
#include "denoiser/commandline.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// A length in seconds: a plain finite number, not negative, at most an hour.
bool parseSeconds(const std::string &text, double &value)
{
    // strtod would give 0 for empty text and leave end at the end of the text, so the check below
    // would let it through.
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // "1.5s" fails because end stops at the s. strtod reads "nan" without an error and both range
    // comparisons are false for it, so isfinite has to refuse it.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(parsed) || parsed < 0.0
        || parsed > 3600.0)
        return false;
    value = parsed;
    return true;
}

} // namespace

const char *usageText()
{
    return "usage: deepfilternet -input IN -modelpath DIR -output OUT [--alwayson] [-stmlength S] [-mtslength S]\n";
}

bool parseCommandLine(const std::vector<std::string> &args, DenoiserOptions &options, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &name = args[i];
        if (name == "--alwayson") {
            options.alwaysOn = true;
            continue;
        }
        const bool takesValue = name == "-input" || name == "-modelpath" || name == "-output" || name == "-stmlength"
                                || name == "-mtslength";
        if (!takesValue) {
            error = "unknown option: " + name;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "missing value after " + name;
            return false;
        }
        // The next argument is taken whatever it looks like: after -input, even "-output" becomes
        // the input path.
        const std::string &value = args[++i];
        if (name == "-input") {
            options.input = value;
        } else if (name == "-modelpath") {
            options.modelPath = value;
        } else if (name == "-output") {
            options.output = value;
        } else {
            double seconds = 0.0;
            if (!parseSeconds(value, seconds)) {
                error = "not a length in seconds (0 to 3600): " + name + " " + value;
                return false;
            }
            (name == "-stmlength" ? options.speechToMusicSeconds : options.musicToSpeechSeconds) = seconds;
        }
    }
    // A path given as an empty string counts as missing.
    if (options.input.empty() || options.output.empty() || options.modelPath.empty()) {
        error = "-input, -modelpath and -output are required";
        return false;
    }
    return true;
}
