#pragma once

// What the benchmarks read about their own process: processor time,
// resident memory and how often its threads went to sleep and woke up.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace processfigures {

// Processor time of the whole process (all threads) so far, in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A field in kB of /proc/self/status (VmRSS, VmHWM), in MB; -1 if absent.
inline double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > qsizetype(qstrlen(field)) && line.at(qstrlen(field)) == ':')
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

inline double residentMb()
{
    return statusMb("VmRSS");
}

// Context switches of every thread of the process so far, voluntary and
// not: each one is a thread going to sleep or being woken, so their rate
// while nothing happens counts the wake-ups.
inline qint64 contextSwitches()
{
    qint64 total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

inline void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs events until the signed-in queue has the service's preset list (a
// benchmark's files need one), at most 30 s; false if it never came.
template <typename Queue>
bool waitForPresets(const Queue &queue)
{
    QElapsedTimer settle;
    settle.start();
    while (queue.presets().empty() && settle.elapsed() < 30000)
        runEvents(20);
    if (!queue.presets().empty())
        return true;
    std::fprintf(stderr, "no preset list from the service\n");
    return false;
}

} // namespace processfigures
