#pragma once

#include <QString>

#include <cstdint>

// One file chosen in the new-files dialog, as handed to whoever queues it.
struct FileRow
{
    QString source;      // native separators
    QString destination; // native separators, templates already expanded
    QString preset;      // preset entry text: "<id>: <name>"
    int32_t priority = 100;
    bool checked = true; // counts towards the folder's dominant preset
};
