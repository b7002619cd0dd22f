#pragma once

#include <QByteArray>
#include <QString>

#include <dlfcn.h>

// A folder whose file system is full after a number of bytes, for tests
// that run under the full-disk shim (tests/nospace): while a FullDisk
// lives, writes below the folder succeed up to `bytes` in all, then fail
// with ENOSPC, as on a full disk. Without the shim (sanitizer builds) the
// tests skip those cases.
class FullDisk
{
public:
    static bool available() { return dlsym(RTLD_DEFAULT, "brivasto_nospace_shim_loaded") != nullptr; }

    FullDisk(const QString &folder, qint64 bytes)
    {
        static int generation = 0;
        qputenv("BRIVASTO_NOSPACE_GENERATION", QByteArray::number(++generation));
        qputenv("BRIVASTO_NOSPACE_BYTES", QByteArray::number(bytes));
        qputenv("BRIVASTO_NOSPACE_DIR", folder.toLocal8Bit());
    }
    ~FullDisk() { qunsetenv("BRIVASTO_NOSPACE_DIR"); }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
};
