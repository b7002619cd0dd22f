#pragma once

#include <QCryptographicHash>
#include <QString>

// Stateless path and file-name helpers shared by every subsystem. They never
// throw on ordinary file-system conditions and are safe on worker threads.
namespace ywutil {

// Every "{ExecutableFolder}" (any letter case) replaced by the folder of the
// running executable, forward slashes.
QString expandExecutableFolder(const QString &text);

// Per-user writable configuration folder (depends on the application name).
QString configFolder();

// The user's own folder for intermediate files (the sound track extracted
// from a video): "tmp" in the per-user cache folder, created with mode 0700
// when missing. Empty, with a warning, when it cannot be created or when
// what is there is not a private folder: a symbolic link, not a folder,
// another user's, or writable by others. Native separators.
QString tempFolder();

// Whether the text holds a control character (C0, DEL or C1): no address,
// name or path typed or stored by a person has one.
bool hasControlCharacters(const QString &text);

// Outside text as it may go into a log line: control characters as \xNN
// (\uNNNN above 0xff), backslashes and double quotes escaped, so that a
// refused text can neither end the line nor steer the terminal.
QString escapedForLog(const QString &text);

// Equal after conversion to native separators, compared case-insensitively.
bool isSamePath(const QString &a, const QString &b);

// Where a folder or file chooser opens for the current choice: that
// folder, or the folder of that file, when it exists; the home folder
// otherwise (nothing chosen yet, a placeholder, a folder since removed).
QString startFolderFor(const QString &current);

// A path that does not exist yet: the path itself, else "%1/%2 (%3).%4" with
// n = 1..9999. With create set the chosen file is created empty, reserving it
// against a concurrent writer. Returns an empty string when every candidate
// up to 9999 exists, or when create is set and the file cannot be created;
// callers report that as an error. Native separators.
QString uniqueFileName(const QString &path, bool create = false);

// Whether a new file can be created in the folder: it exists, is a folder,
// and a probe file can be made there (and is removed again). On false, why
// says what stands in the way ("the folder does not exist", or the system's
// text, such as "Permission denied").
bool canCreateFilesIn(const QString &folder, QString &why);

// Folder + "/" + complete base name + "." + extension, native separators.
QString changeExtension(const QString &path, const QString &extension);

// Complete base name + suffix + "." + extension (file name only).
QString nameWithSuffix(const QString &path, const QString &suffix);

// Folder + "/" + complete base name + suffix + "." + extension.
QString pathWithSuffix(const QString &path, const QString &suffix);

// Last component of the path.
QString fileNameOf(const QString &path);

// {presetName}, {date} ("MM-dd-yy") and {time} ("HHmmss") replaced, any
// letter case; then each of < > : " / \ | ? * becomes "_".
QString expandSuffixTemplate(const QString &templ, const QString &presetName);

// The path's absolute folder joined with its file name after template expansion.
QString expandTemplatesInFileName(const QString &path, const QString &presetName);

// Lower-case hexadecimal digest of the whole file; empty on any failure.
QString fileHash(const QString &path, QCryptographicHash::Algorithm algorithm = QCryptographicHash::Md5);

// Extension lists of the watched-folder scan, comma-separated.
inline const char *const audioScanExtensions = "wav,mp3";
inline const char *const videoScanExtensions = ",mpeg,avi,mp4,mkv,mov,wmv,mpg";

} // namespace ywutil
