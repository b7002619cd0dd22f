#pragma once

#include <string>
#include <vector>

// What the client's pre-processing asks of the denoiser:
//   -input IN -modelpath DIR -output OUT [--alwayson] [-stmlength S] [-mtslength S]
// The three paths are required; the options may come in any order after
// them (or between them).
struct DenoiserOptions
{
    std::string input;
    std::string modelPath;
    std::string output;
    // Reduce everywhere; without it the reduction steps aside for music.
    bool alwaysOn = false;
    // Seconds of music after which the reduction fades out.
    double speechToMusicSeconds = 0.5;
    // Seconds of speech (or pause) after music before it fades in again.
    double musicToSpeechSeconds = 2.0;
};

// Parses argv[1..]. False with a message for the user in error (an unknown
// option, a missing value, a number that is not one, a missing path).
bool parseCommandLine(const std::vector<std::string> &args, DenoiserOptions &options, std::string &error);

// The usage text printed with a command-line error.
const char *usageText();
