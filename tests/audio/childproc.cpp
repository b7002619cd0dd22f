// Stand-in child program for the process-runner tests. Each mode exercises
// one behaviour the runner has to handle:
//   chunks FLAG   "first", then (once FLAG exists) "  second  ", exit 0
//   blanks        one write "   padded text  \n", exit 0
//   stderr        "first problem" then "last problem" on stderr, exit 3
//   exit N        exit with code N
//   crash         dies from a signal
//   ready MS      "File Ready", then runs on for MS milliseconds, exit 0
//   hang          ignores SIGTERM and never ends by itself
//   noteterm FLAG creates FLAG on SIGTERM, otherwise like hang
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {
const char *g_termFlag = nullptr;

void noteTerm(int)
{
    const int fd = ::open(g_termFlag, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0)
        ::close(fd);
}

void say(std::FILE *stream, const char *text)
{
    std::fputs(text, stream);
    std::fflush(stream);
}

void sleepMs(long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool exists(const char *path)
{
    std::FILE *f = std::fopen(path, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 64;
    const char *mode = argv[1];
    if (!std::strcmp(mode, "chunks") && argc > 2) {
        say(stdout, "first\n");
        // Waiting for the test to have seen the first chunk keeps the two
        // writes apart however slow the machine is.
        for (int i = 0; i < 3000 && !exists(argv[2]); ++i)
            sleepMs(10);
        say(stdout, "  second  \n");
        return 0;
    }
    if (!std::strcmp(mode, "blanks")) {
        say(stdout, "   padded text  \n");
        return 0;
    }
    if (!std::strcmp(mode, "stderr")) {
        say(stderr, "first problem\n");
        sleepMs(200);
        say(stderr, "last problem\n");
        return 3;
    }
    if (!std::strcmp(mode, "exit") && argc > 2)
        return std::atoi(argv[2]);
    if (!std::strcmp(mode, "crash")) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
    }
    if (!std::strcmp(mode, "ready") && argc > 2) {
        say(stdout, "File Ready\n");
        sleepMs(std::atol(argv[2]));
        return 0;
    }
    if (!std::strcmp(mode, "hang")) {
        std::signal(SIGTERM, SIG_IGN);
        say(stdout, "hanging\n");
        for (;;)
            sleepMs(1000);
    }
    if (!std::strcmp(mode, "noteterm") && argc > 2) {
        g_termFlag = argv[2];
        std::signal(SIGTERM, noteTerm);
        say(stdout, "running\n");
        for (;;)
            sleepMs(1000);
    }
    return 64;
}
