#include "app/scanpath.h"

#include "app/fileoptions.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The record of this path: the same folder (letter case ignored, as
// earlier versions stored it) and the same file name exactly. Names that
// differ only in case are two files where the file system keeps case; the
// scanner folds them itself where it does not.
ScannedFile *findRecord(std::vector<ScannedFile> &records, const QString &filePath)
{
    // Called for every file the client writes, and a folder may have seen
    // thousands: paths of another length cannot be the same path.
    const QString native = QDir::toNativeSeparators(filePath);
    const qsizetype length = native.size();
    const qsizetype name = native.lastIndexOf(QDir::separator()) + 1;
    const QStringView fileName = QStringView(native).mid(name);
    for (ScannedFile &seen : records) {
        if (seen.filePath.size() == length && QStringView(seen.filePath).mid(name) == fileName
            && ywutil::isSamePath(seen.filePath, native))
            return &seen;
    }
    return nullptr;
}

} // namespace

void ScanPath::addScannedFile(const QString &filePath)
{
    if (findRecord(scannedFiles, filePath))
        return;
    ScannedFile placeholder;
    placeholder.filePath = QDir::toNativeSeparators(filePath);
    scannedFiles.push_back(placeholder);
}

bool ScanPath::registerIfInFolder(const QString &filePath)
{
    if (!ywutil::isSamePath(QFileInfo(filePath).absolutePath(), path))
        return false;
    // The client is about to write this file (again): what the record
    // knew of it no longer holds, and the scan measures it afresh.
    if (ScannedFile *known = findRecord(scannedFiles, filePath)) {
        known->fileSize = -1;
        known->MD5.clear();
        return true;
    }
    addScannedFile(filePath);
    return true;
}

void ScanPath::removeScannedFiles(const QStringList &filePaths)
{
    const auto listed = [&](const ScannedFile &seen) {
        return std::any_of(filePaths.begin(), filePaths.end(),
                           [&](const QString &listedPath) { return ywutil::isSamePath(seen.filePath, listedPath); });
    };
    scannedFiles.erase(std::remove_if(scannedFiles.begin(), scannedFiles.end(), listed), scannedFiles.end());
}

QString ScanPath::outputPathFor(const QString &fileName) const
{
    const QFileInfo name(fileName);
    if (name.isAbsolute())
        return fileName;
    // fileName() drops the folder part: "sub/a.wav" with output folder /out gives /out/a.wav.
    return QDir::toNativeSeparators(QDir(displayedOutputFolder()).filePath(name.fileName()));
}

QString ScanPath::displayedOutputFolder() const
{
    return outputPath.isEmpty() ? path : outputPath;
}

QString ScanPath::identityKey() const
{
    // The line breaks keep the parts from running together: without them, folder /in with output
    // /out and folder /in/out with no output would give the same key.
    return QDir::toNativeSeparators(path) + QLatin1Char('\n') + QDir::toNativeSeparators(outputPath)
        + QLatin1Char('\n') + QString::fromStdString(preset);
}

bool ScanPath::isSameEntry(const ScanPath &other) const
{
    return identityKey().compare(other.identityKey(), Qt::CaseInsensitive) == 0;
}

void ScanPath::toFileOptions(FileOptions &out) const
{
    out.fromWatchedFolder = true;
    out.folderPath = path;
    out.showDialog = showDialog;
    out.preset = QString::fromStdString(preset);
    out.outputPath = outputPath;
    out.outputSuffix = outputSuffix;
    out.enabled = enabled;
    out.encodeToMP3 = encodeToMP3;
    out.deleteWAVafterMP3Encoding = deleteWAVafterMP3Encoding;
    out.encodeToMP3_bitRate = encodeToMP3_bitRate;
    out.encodeToMP3_suffix = encodeToMP3_suffix;
    out.postProcessing_Arguments = postProcessing_Arguments;
    out.postProcessing_TruePeakCeiling = postProcessing_TruePeakCeiling;
    out.preProcessing_Arguments = preProcessing_Arguments;
    out.dedicatedVideoFolder = dedicatedVideoFolder;
    out.videoNormCustomSettings = videoNormCustomSettings;
    out.monoProcessing_ConvertToDualStereo = monoProcessing_ConvertToDualStereo;
    out.monoProcessing_KeepConverted = monoProcessing_KeepConverted;
    out.preProcessing_Result = preProcessing_Result;
}

QString ScanPath::describe() const
{
    return QStringLiteral("In: ") + path + QStringLiteral(" out: ") + outputPath + QStringLiteral(" preset: ")
        + QString::fromStdString(preset);
}
