/*
 * Holds the fixed table of presets and answers lookups by id, with nullptr for an unknown one, and
 * a JSON list that leaves out how each preset works.
 */
#include "presetcatalog.h"

#include <QJsonObject>

const std::vector<Preset> &PresetCatalog::all()
{
    // Built once and never changed, so pointers from find() stay valid.
    static const std::vector<Preset> presets{
        {101, QStringLiteral("Voice: clean"), false, -6.0},
        {102, QStringLiteral("Music master"), false, -3.0},
        {103, QStringLiteral("Unchanged"), true, 0.0},
    };
    return presets;
}

const Preset *PresetCatalog::find(int id)
{
    for (const Preset &preset : all()) {
        if (preset.id == id)
            return &preset;
    }
    return nullptr;
}

QJsonArray PresetCatalog::toJson()
{
    QJsonArray list;
    for (const Preset &preset : all())
        list.append(QJsonObject{{QStringLiteral("id"), preset.id}, {QStringLiteral("name"), preset.name}});
    return list;
}
