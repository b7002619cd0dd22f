// settings.xml as the start-up reads it. Whatever is read must survive the
// exit save and the next start unchanged: a field that changes on the way
// is a watched folder or a file history lost.

#include "fuzzsupport.h"

#include "settings.h"
#include "settingsfile.h"

#include <QBuffer>

namespace {

bool sameFiles(const std::vector<ScannedFile> &a, const std::vector<ScannedFile> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].filePath != b[i].filePath || a[i].fileSize != b[i].fileSize || a[i].MD5 != b[i].MD5)
            return false;
    }
    return true;
}

bool sameFolder(const ScanPath &a, const ScanPath &b)
{
    return a.path == b.path && a.showDialog == b.showDialog && a.preset == b.preset && a.outputPath == b.outputPath
           && a.outputSuffix == b.outputSuffix && a.enabled == b.enabled && a.encodeToMP3 == b.encodeToMP3
           && a.encodeToMP3_bitRate == b.encodeToMP3_bitRate && a.encodeToMP3_suffix == b.encodeToMP3_suffix
           && a.deleteWAVafterMP3Encoding == b.deleteWAVafterMP3Encoding
           && a.postProcessing_Arguments == b.postProcessing_Arguments
           && a.preProcessing_Arguments == b.preProcessing_Arguments
           && a.dedicatedVideoFolder == b.dedicatedVideoFolder
           && a.videoNormCustomSettings == b.videoNormCustomSettings
           && a.monoProcessing_ConvertToDualStereo == b.monoProcessing_ConvertToDualStereo
           && a.monoProcessing_KeepConverted == b.monoProcessing_KeepConverted
           && a.preProcessing_Result == b.preProcessing_Result && sameFiles(a.scannedFiles, b.scannedFiles);
}

bool sameStored(const Settings &a, const Settings &b)
{
    if (a.showFirstTime_AddWatchFolderDialog != b.showFirstTime_AddWatchFolderDialog
        || a.hideWhenClosed != b.hideWhenClosed || a.rememberPassword != b.rememberPassword
        || a.FFMPEGPath != b.FFMPEGPath || a.apiURL != b.apiURL || a.wUsername != b.wUsername
        || a.scanPaths.size() != b.scanPaths.size())
        return false;
    for (size_t i = 0; i < a.scanPaths.size(); ++i) {
        if (!sameFolder(a.scanPaths[i], b.scanPaths[i]))
            return false;
    }
    return true;
}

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

    // Saved and read again, as at the next start.
    const QByteArray saved = written(first);
    Settings second;
    QString again;
    FUZZ_CHECK(read(saved, second, again));
    FUZZ_CHECK(sameStored(first, second));
    FUZZ_CHECK(saved.indexOf("<wPassword") < 0);
    return 0;
}
