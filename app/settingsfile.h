#pragma once

class QIODevice;
class QString;
class Settings;

// The settings.xml document: one Settings root whose children are the
// stored fields, watched folders and their scanned files. No schema
// version; unknown elements are skipped with their subtree, so files of
// older and newer versions load.
namespace SettingsFile {

// Reads the document into settings; a parse error ends the reading like
// the end of the document and keeps what was read. Takes settingsMutex
// while the Settings element is read. False when the document did not
// parse to its end; `problem` then says where and why.
bool read(QIODevice &device, Settings &settings, QString *problem = nullptr);

// Writes the document; false when the device reported a write error. Takes
// settingsMutex only while the ScanPath elements are written. The password
// is never written.
bool write(QIODevice &device, const Settings &settings);

} // namespace SettingsFile
