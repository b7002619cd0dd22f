#pragma once

#include <QString>

#include <cmath>

// The processing options one queued file carries: a snapshot of its watched
// folder's options taken when the file was queued (ScanPath::toFileOptions),
// so that later edits of the folder never change a file already in the
// queue, or these defaults for a file added by hand. A plain record.
struct FileOptions
{
    bool fromWatchedFolder = false;
    QString folderPath;
    bool showDialog = false;
    QString preset;
    QString outputPath;
    QString outputSuffix = QStringLiteral("-{presetName}");
    bool enabled = true;
    bool encodeToMP3 = false;
    bool deleteWAVafterMP3Encoding = false;
    QString encodeToMP3_bitRate = QStringLiteral("160");
    QString encodeToMP3_suffix = QStringLiteral("-{presetName}");
    QString postProcessing_Arguments; // null: nothing to do after download
    // True-peak ceiling (dBTP) of the normalisations after download; NaN:
    // none, the gain is applied as it is.
    double postProcessing_TruePeakCeiling = NAN;
    QString preProcessing_Arguments;  // null: nothing to do before upload
    bool dedicatedVideoFolder = false;
    bool videoNormCustomSettings = false;
    bool monoProcessing_ConvertToDualStereo = false;
    bool monoProcessing_KeepConverted = false;
    // 0 "Replace original file": a file added by hand has no pre-processing
    // whose result could need a name of its own, so its source stays as is.
    int preProcessing_Result = 0;
};
