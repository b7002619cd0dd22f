// A full disk for tests, without a mount: preloaded into a test program
// (LD_PRELOAD), it lets writes to files below BRIVASTO_NOSPACE_DIR succeed
// until BRIVASTO_NOSPACE_BYTES bytes are written there in all, then answers
// as a full file system does: the write that reaches the limit is cut short,
// every later one fails with ENOSPC. Without BRIVASTO_NOSPACE_DIR it only
// passes every call on. The tests set both variables themselves (qputenv)
// around the part that is to meet the full disk.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

// Tests look for it to know the shim is there.
extern "C" {
__attribute__((visibility("default"))) int brivasto_nospace_shim_loaded = 1;
}

namespace {
std::atomic<long long> used{0};
std::atomic<int> lastGeneration{-1};

// Bytes still allowed for a write of `wanted` bytes to fd, or -1 when fd is
// not below the folder (or the shim is off).
long long allowance(int fd, size_t wanted)
{
    const char *dir = getenv("BRIVASTO_NOSPACE_DIR");
    if (!dir || !*dir)
        return -1;
    // A new BRIVASTO_NOSPACE_GENERATION starts the count again.
    const char *gen = getenv("BRIVASTO_NOSPACE_GENERATION");
    const int generation = gen ? atoi(gen) : 0;
    if (lastGeneration.exchange(generation) != generation)
        used = 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return -1;
    target[n] = '\0';
    const size_t len = strlen(dir);
    if (strncmp(target, dir, len) != 0 || (target[len] != '/' && target[len] != '\0'))
        return -1;
    const char *limitText = getenv("BRIVASTO_NOSPACE_BYTES");
    const long long limit = limitText ? atoll(limitText) : 0;
    const long long before = used.fetch_add((long long)wanted);
    if (before >= limit)
        return 0;
    const long long left = limit - before;
    return left < (long long)wanted ? left : (long long)wanted;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

SHIM_EXPORT ssize_t write(int fd, const void *buf, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    const long long allowed = count ? allowance(fd, count) : -1;
    if (allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, allowed < 0 ? count : (size_t)allowed);
}

SHIM_EXPORT ssize_t writev(int fd, const struct iovec *iov, int iovcnt)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec *, int)>("writev");
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i)
        total += iov[i].iov_len;
    if (total && allowance(fd, total) == 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, iov, iovcnt);
}

// stdio writes reach the kernel inside the C library, past write() above:
// the shim answers for the whole fwrite instead.
SHIM_EXPORT size_t fwrite(const void *ptr, size_t size, size_t nmemb, FILE *stream)
{
    static const auto real = next<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    const size_t bytes = size * nmemb;
    const long long allowed = bytes ? allowance(fileno(stream), bytes) : -1;
    if (allowed == 0) {
        errno = ENOSPC;
        return 0;
    }
    if (allowed < 0 || allowed == (long long)bytes)
        return real(ptr, size, nmemb, stream);
    // A short fwrite always comes with the error that cut it short.
    const size_t written = real(ptr, 1, (size_t)allowed, stream) / (size ? size : 1);
    errno = ENOSPC;
    return written;
}
