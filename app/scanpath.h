#pragma once

#include "app/scannedfile.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// One watched folder with the options every file found in it is processed
// with, and the list of files already seen there (so nothing is submitted
// twice). A plain record: the settings store copies it freely, and the
// record operations of the folder scanner are members added next to it.
struct FileOptions;

class ScanPath
{
public:
    // Remembers a file as seen (size -1, no digest until the next scan
    // measures it) unless a record of that path exists already (the same
    // folder, letter case ignored, and the same file name).
    void addScannedFile(const QString &filePath);
    // The client is about to write this file: for a file directly inside
    // this folder, a placeholder, or an existing record turned back into
    // one. False for a file elsewhere.
    bool registerIfInFolder(const QString &filePath);
    // Forgets every record whose path is one of these (letter case ignored).
    void removeScannedFiles(const QStringList &filePaths);
    // Where a result of this folder goes: an absolute name is kept, a
    // relative one is reduced to its last component inside the output folder.
    QString outputPathFor(const QString &fileName) const;
    QString displayedOutputFolder() const;
    // Folder, output folder as stored, preset: what tells two entries apart.
    QString identityKey() const;
    bool isSameEntry(const ScanPath &other) const;
    // The folder's options as a queued file carries them.
    void toFileOptions(FileOptions &out) const;
    // For log lines.
    QString describe() const;

    QString path;
    bool showDialog = false;
    std::string preset; // UTF-8 preset entry text: "<id>: <name>"
    QString outputPath; // empty = results go into the watched folder
    QString outputSuffix = QStringLiteral("-{presetName}");
    bool enabled = true;
    bool encodeToMP3 = false;
    QString encodeToMP3_bitRate = QStringLiteral("160");
    QString encodeToMP3_suffix;
    bool deleteWAVafterMP3Encoding = false;
    QString postProcessing_Arguments; // opaque here; null by default
    // True-peak ceiling (dBTP) of the loudness normalisations after
    // download, -1 for a new folder; NaN: none (a folder stored before the
    // setting existed).
    double postProcessing_TruePeakCeiling = -1.0;
    QString preProcessing_Arguments;  // opaque here; null by default
    bool dedicatedVideoFolder = false;
    bool videoNormCustomSettings = false;
    bool monoProcessing_ConvertToDualStereo = false;
    bool monoProcessing_KeepConverted = false;
    int preProcessing_Result = 2;
    // Runtime number matching setup-dialog entries with stored records; never
    // stored. 0 until renumberScanPaths or the dialog assigns one.
    int id = 0;
    std::vector<ScannedFile> scannedFiles;
};
