// The denoiser the client runs before an upload:
//   deepfilternet -input IN -modelpath DIR -output OUT [--alwayson] [-stmlength S] [-mtslength S]
// Progress goes to standard output as chunks "k_of_100"; once OUT is
// complete, "File Ready" follows as a chunk of its own and the program ends
// with 0. A failure ends with a message on standard error and a non-zero
// exit code (2: command line, 1: anything else), and leaves no OUT behind.
// See README.md for what it does.
#include "denoiser/commandline.h"
#include "denoiser/denoisejob.h"
#include "denoiser/modelparameters.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void requestStop(int signal)
{
    stopSignal = signal;
}

// The client reads standard output in chunks as they arrive; "File Ready"
// must not share a chunk with a progress line, so it waits a moment after
// the last one.
class ProgressPrinter final
{
public:
    void report(double done)
    {
        const int step = int(done * 100.0);
        const auto now = std::chrono::steady_clock::now();
        if (step == m_lastStep || (step < 100 && m_printed && now - m_lastPrint < std::chrono::milliseconds(100)))
            return;
        std::printf("%d_of_100\n", step);
        std::fflush(stdout);
        m_lastStep = step;
        m_lastPrint = now;
        m_printed = true;
    }
    void ready()
    {
        if (m_printed)
            std::this_thread::sleep_until(m_lastPrint + std::chrono::milliseconds(200));
        std::fputs("File Ready\n", stdout);
        std::fflush(stdout);
    }

private:
    int m_lastStep = -1;
    bool m_printed = false;
    std::chrono::steady_clock::time_point m_lastPrint;
};

} // namespace

int main(int argc, char **argv)
{
    // A stop request ends the run cleanly, without a partial output; a
    // reader that went away must not kill the program half-way either.
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    std::signal(SIGHUP, requestStop);
    std::signal(SIGPIPE, SIG_IGN);

    DenoiserOptions options;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "deepfilternet: %s\n%s", error.c_str(), usageText());
        return 2;
    }
    ModelParameters parameters;
    if (!loadModelParameters(options.modelPath, parameters, error)) {
        std::fprintf(stderr, "deepfilternet: %s\n", error.c_str());
        return 1;
    }

    ProgressPrinter printer;
    DenoiseJob job(options, parameters);
    const bool done = job.run([&printer](double share) { printer.report(share); },
                              [] { return stopSignal != 0; }, error);
    if (!done) {
        std::fprintf(stderr, "deepfilternet: %s\n", error.c_str());
        return 1;
    }
    printer.ready();
    return 0;
}
