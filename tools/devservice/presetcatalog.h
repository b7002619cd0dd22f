#pragma once

#include <QJsonArray>
#include <QString>

#include <vector>

struct Preset
{
    int id;
    QString name;
    bool unchanged; // the result is the upload itself, byte for byte
    double gainDb;  // otherwise this gain is applied and the result written as WAV
};

// The processing presets the service offers. The ids are not 1, 2, 3 so that a
// client mixing up list positions and ids is caught.
class PresetCatalog
{
public:
    static const std::vector<Preset> &all();
    static const Preset *find(int id);
    static QJsonArray toJson();
};
