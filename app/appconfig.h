#pragma once

#include <QString>

#include <string>

class Settings;

// Service base address used when the settings hold no valid one. Starts as
// the built-in deployment address, may be replaced by host.txt at start-up,
// and ends up as the address actually in use. GUI thread only.
extern std::string defaultServiceUrl;

// Where the address of the published version text is read from.
extern const QString versionFileTemplate;

// The configuration sources read at start-up besides settings.xml itself,
// and the one save at exit.
namespace appconfig {

// First line of a text file without its terminator; empty when the file is
// missing or unreadable. Not trimmed.
QString readFirstLine(const QString &path);

// Longest service address taken from host.txt or settings.xml.
inline constexpr qsizetype maxServiceUrlLength = 2048;

// The one test of a service address, wherever it comes from: a valid
// absolute http or https URL (tolerant parse) with a host, of at most
// maxServiceUrlLength characters. A non-empty text that fails is logged as
// refused, naming `source` and showing only the start of a long text.
bool isServiceUrl(const QString &text, const QString &source);

// Where a configuration file beside settings.xml is read from (host.txt,
// ca-certificates.pem): the working directory first, as always; then the
// per-user configuration folder, since a program started from the desktop
// menu runs in the home folder. The working-directory name when neither
// holds it.
QString locateConfigFile(const QString &name);

// host.txt: a valid first line replaces defaultServiceUrl. Returns whether
// it did.
bool applyHostFile(const QString &path = QStringLiteral("host.txt"));

// The first line of the version file into updateCheckUrl, unconditionally
// (a missing file leaves it empty, which turns the update check off).
void readUpdateCheckUrl(Settings &settings, const QString &templ = versionFileTemplate);

// A valid apiURL from settings.xml wins; otherwise the settings take
// defaultServiceUrl. Either way defaultServiceUrl ends as the one in use.
void settleServiceAddress(Settings &settings);

// configFolder() + "/settings.xml".
QString settingsFilePath();
// configFolder() + "/journal.db": one settings folder, one journal.
QString journalFilePath();

// The exit save: creates the configuration folder when missing and saves
// (honouring a pending reset); logs "Error saving settings" on failure.
bool saveSettingsOnExit(Settings &settings);

} // namespace appconfig
