// A second program that writes a WAV file slowly, the way a recorder does:
//   slowwriter OUT STOPFLAG
// creates OUT with a header, appends a little silence every 20 ms while
// holding it open for writing, and once STOPFLAG exists writes the final
// sizes into the header, closes the file and exits with 0. It gives up
// after a minute (exit 2) so that a failed test leaves nothing running.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put32(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool exists(const char *path)
{
    struct stat info;
    return ::stat(path, &info) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: slowwriter OUT STOPFLAG\n");
        return 1;
    }
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 1;
    // 8 kHz mono 16-bit; the sizes are filled in at the end.
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0,
                                2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    if (::write(fd, header, sizeof header) != sizeof header)
        return 1;
    unsigned char chunk[1600];
    std::memset(chunk, 0, sizeof chunk);
    uint32_t data = 0;
    for (int round = 0; !exists(argv[2]); ++round) {
        if (round > 3000)
            return 2;
        if (::write(fd, chunk, sizeof chunk) != sizeof chunk)
            return 1;
        data += sizeof chunk;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    put32(header + 4, 36 + data);
    put32(header + 40, data);
    if (::pwrite(fd, header, sizeof header, 0) != sizeof header)
        return 1;
    return ::close(fd) == 0 ? 0 : 1;
}
