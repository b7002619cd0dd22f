#pragma once

#include <QString>

#include <string>
#include <vector>

class Journal;
class Settings;
class ScanPath;

// brivasto-watch's set-up without a window: the watched folders changed in
// settings.xml with the setup dialog's checks, the presets and what the
// journal holds printed on standard output. Each returns the program's
// exit status (0, or 2 with a message on standard error). The caller holds
// the single-instance lock, so no running copy writes the file meanwhile.
namespace watchsetup {

void printFolders(const Settings &settings);
// Adds a watched folder for preset (the whole entry "<id>: <name>", its
// number or its name) with results beside the sources or in output.
int addFolder(Settings &settings, const QString &path, const QString &preset, const QString &output,
              const std::vector<std::string> &presets);
int removeFolder(Settings &settings, const QString &path);
void printPresets(const std::vector<std::string> &presets);
// Waiting (files offered in a folder's dialog too), running, done today
// and failed files of the journal.
void printStatus(Journal &journal, qint64 nowMs);

} // namespace watchsetup
