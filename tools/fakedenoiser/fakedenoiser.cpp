// Stand-in for the external denoiser. Speaks its command line
//   -input IN -modelpath DIR -output OUT [options...]
// and "denoises" by copying IN to OUT byte for byte, so a chain of work files
// stays checkable. Progress goes to standard output as chunks "1_of_N" ...
// "N_of_N", then "File Ready" as a chunk of its own.
//
// Options of its own (anything else, e.g. "-stmlength 0.5" or "--alwayson",
// is accepted and ignored):
//   -fake MODE     ready   (default) write, say "File Ready", exit 0
//                  linger  write, say "File Ready", run on for -linger ms
//                  hang    write, say "File Ready", never end (ignores SIGTERM)
//                  silent  write, never say "File Ready", exit 0
//                  crash   write half of the output, then die from a signal
//                  noout   say "File Ready" without writing anything
//                  fail    write nothing, an error on stderr, exit 2
//   -chunks N      number of progress chunks (default 3)
//   -delay MS      pause between chunks (default 30)
//   -linger MS     run time after "File Ready" in linger mode (default 1000)
//   -argsfile PATH write every argument, one per line, to PATH first
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void pause(long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool readFile(const std::string &path, std::vector<char> &data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string &path, const char *data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(size));
    out.close();
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    std::string input, model, output, mode = "ready", argsFile;
    long chunks = 3, delay = 30, linger = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "-input" && hasValue)
            input = argv[++i];
        else if (a == "-modelpath" && hasValue)
            model = argv[++i];
        else if (a == "-output" && hasValue)
            output = argv[++i];
        else if (a == "-fake" && hasValue)
            mode = argv[++i];
        else if (a == "-chunks" && hasValue)
            chunks = std::atol(argv[++i]);
        else if (a == "-delay" && hasValue)
            delay = std::atol(argv[++i]);
        else if (a == "-linger" && hasValue)
            linger = std::atol(argv[++i]);
        else if (a == "-argsfile" && hasValue)
            argsFile = argv[++i];
    }

    if (!argsFile.empty()) {
        std::ofstream out(argsFile, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (input.empty() || output.empty()) {
        std::fputs("usage: -input IN -modelpath DIR -output OUT [options]\n", stderr);
        return 64;
    }
    if (mode == "hang")
        std::signal(SIGTERM, SIG_IGN);
    if (mode == "fail") {
        std::fputs("denoiser failed\n", stderr);
        return 2;
    }

    std::vector<char> audio;
    if (mode != "noout" && !readFile(input, audio)) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
    }
    for (long n = 1; n <= chunks; ++n) {
        say(std::to_string(n) + "_of_" + std::to_string(chunks));
        pause(delay);
    }
    if (mode == "crash") {
        writeFile(output, audio.data(), audio.size() / 2);
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 1;
    }
    if (mode != "noout" && !writeFile(output, audio.data(), audio.size())) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    if (mode == "silent")
        return 0;
    say("File Ready");
    if (mode == "linger")
        pause(linger);
    if (mode == "hang") {
        for (;;)
            pause(1000);
    }
    return 0;
}
