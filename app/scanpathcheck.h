#pragma once

#include <QString>

#include <string>
#include <vector>

class ScanPath;

// What makes a watched folder's settings unusable, as the setup dialog and
// brivasto-watch --add-folder refuse them; empty when they are fine.
// presets: the service's list.
QString scanPathError(const ScanPath &folder, const std::vector<std::string> &presets);
