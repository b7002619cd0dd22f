#pragma once

// Shared by the fuzz targets: a check that turns a broken rule into a crash
// libFuzzer keeps, and a quiet log.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A rule the parser must keep for every input; libFuzzer saves the input
// that breaks it like one that crashes.
#define FUZZ_CHECK(condition)                                                                                 \
    do {                                                                                                      \
        if (!(condition)) {                                                                                   \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                     \
        }                                                                                                     \
    } while (false)

namespace fuzzsupport {

// The parsers log what they refuse; at thousands of inputs a second that is
// only noise. Call from LLVMFuzzerInitialize.
inline void silenceLog()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// The input as bytes, without a copy.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as text, decoded as the programs decode their files.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzzsupport

#define FUZZ_INITIALIZE_QUIETLY                                                                               \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                                      \
    {                                                                                                         \
        fuzzsupport::silenceLog();                                                                            \
        return 0;                                                                                             \
    }
