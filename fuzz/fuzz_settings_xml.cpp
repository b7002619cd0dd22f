// settings.xml as the start-up reads it. Whatever is read must survive the
// exit save and the next start unchanged: a field that changes on the way
// is a watched folder or a file history lost.

#include "fuzzsupport.h"

#include "app/settings.h"
#include "app/settingsfile.h"

#include <QBuffer>

namespace {

QByteArray written(Settings &settings)
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(SettingsFile::write(buffer, settings));
    return document;
}

bool read(QByteArray document, Settings &settings, QString &problem)
{
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    return SettingsFile::read(buffer, settings, &problem);
}

} // namespace

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Settings first;
    QString problem;
    const bool whole = read(fuzzsupport::bytes(data, size), first, problem);
    FUZZ_CHECK(whole == problem.isEmpty());

    // Saved and read again, as at the next start: the file reads whole, and
    // saving what was read writes the same bytes, so every stored field came
    // back as it was.
    const QByteArray saved = written(first);
    FUZZ_CHECK(saved.indexOf("<wPassword") < 0);
    Settings second;
    QString again;
    FUZZ_CHECK(read(saved, second, again));
    FUZZ_CHECK(written(second) == saved);
    return 0;
}
