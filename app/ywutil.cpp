/*
 * Builds, checks and cleans paths and file names for the rest of the program, mostly by taking a
 * path apart with QFileInfo and joining the pieces again. The purely textual helpers never touch
 * the disk, while those that look for a free name, a usable folder or a digest ask the file system
 * at the moment of the call. No state is kept between calls. Failure is reported through the
 * return value, an empty string or false, so callers have to test it before using the result.
 */
#include "app/ywutil.h"

#include "app/applog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace ywutil {

QString expandExecutableFolder(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("{ExecutableFolder}"), QCoreApplication::applicationDirPath(),
                   Qt::CaseInsensitive);
    return result;
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

// Why the folder at `path` is no place for our files, or empty when it is
// the user's own. lstat: a symbolic link is refused, never followed.
static QString whyNotPrivate(const QByteArray &path)
{
    // lstat describes the entry itself, so a link shows up as a link here even when it leads to a
    // proper folder.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return qt_error_string(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    // Mode 0755 passes, since others may only read; 0775 is refused because of the group's write
    // bit.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("others can write to it");
    return QString();
}

QString tempFolder()
{
    // Not a shared folder of the system's temporary folder: whoever made
    // that first owns it, and others could plant links in it.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) {
        qCWarning(lcApp) << "No temporary folder: cannot create the cache folder" << cache;
        return QString();
    }
    const QString folder = cache + QStringLiteral("/tmp");
    const QByteArray native = QFile::encodeName(folder);
    // An existing entry is the normal case from the second run on, so EEXIST is no failure here.
    // It proves nothing about what is there, which is why whyNotPrivate() must pass before the
    // folder is handed out.
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        qCWarning(lcApp) << "No temporary folder: cannot create" << folder << qt_error_string(errno);
        return QString();
    }
    const QString why = whyNotPrivate(native);
    if (!why.isEmpty()) {
        qCWarning(lcApp).noquote() << "No temporary folder:" << folder << "is refused," << why;
        return QString();
    }
    return QDir::toNativeSeparators(folder);
}

bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString escapedForLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, so a line break, written as \x0a, stays distinct from text
        // that literally contains \x0a, which comes out as \\x0a.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.category() == QChar::Other_Control) {
            out += c.unicode() <= 0xff ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString startFolderFor(const QString &current)
{
    const QString path = QDir::fromNativeSeparators(current.trimmed());
    const QFileInfo info(path);
    // A relative path would be resolved against the working directory of the process, so it goes
    // to the home folder like an empty one.
    if (!path.isEmpty() && info.isAbsolute()) {
        if (info.isDir())
            return QDir::toNativeSeparators(info.absoluteFilePath());
        // Only one level is climbed: for "/a/b.wav" the chooser opens in "/a" if that exists, even
        // when the file is gone, but no higher parent is tried.
        if (info.absoluteDir().exists())
            return QDir::toNativeSeparators(info.absolutePath());
    }
    return QDir::toNativeSeparators(QDir::homePath());
}

bool isSamePath(const QString &a, const QString &b)
{
    // Compares text only: nothing is made absolute or resolved, so "/a/./b" and "/a/b" count as
    // different.
    return QDir::toNativeSeparators(a).compare(QDir::toNativeSeparators(b), Qt::CaseInsensitive) == 0;
}

QString uniqueFileName(const QString &path, bool create)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Only the last suffix is split off: "/m/a.b.wav" gives "a.b" and "wav", so the first numbered
    // candidate is "/m/a.b (1).wav".
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();

    QString candidate = path;
    bool found = !QFileInfo::exists(candidate);
    for (int n = 1; !found && n <= 9999; ++n) {
        candidate = QStringLiteral("%1/%2 (%3).%4").arg(folder, base, QString::number(n), extension);
        found = !QFileInfo::exists(candidate);
    }
    if (!found) {
        qCWarning(lcApp) << "No free file name left for" << path;
        return QString();
    }

    if (create) {
        // NewOnly: if another writer took the name in between we must not
        // truncate its file; try the next free name instead.
        QFile file(candidate);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A file that is there now means the name was lost to another writer, and the search
            // restarts from the original path. With no file there, the failure has another cause,
            // such as a missing permission, and a retry would not help.
            if (QFileInfo::exists(candidate))
                return uniqueFileName(path, create);
            qCWarning(lcApp) << "Cannot create" << candidate << file.errorString();
            return QString();
        }
        file.close();
        qCDebug(lcApp).noquote() << "File created successfully:" << candidate;
    }
    return QDir::toNativeSeparators(candidate);
}

bool canCreateFilesIn(const QString &folder, QString &why)
{
    const QFileInfo info(folder);
    if (!info.exists()) {
        why = QStringLiteral("the folder does not exist");
        return false;
    }
    if (!info.isDir()) {
        why = QStringLiteral("it is not a folder");
        return false;
    }
    // Permission bits do not tell the whole story (read-only mounts, ACLs,
    // quotas): only creating a file does. Hidden and without an audio
    // extension, so that no folder scan takes it for an input.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Each attempt draws a new random number, padded to eight hex digits, and NewOnly keeps
        // the probe from opening a file that already exists.
        QFile probe(QStringLiteral("%1/.brivasto-write-check-%2")
                        .arg(info.absoluteFilePath())
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            probe.close();
            probe.remove();
            return true;
        }
        // If no file of that name exists, the folder itself refused the probe and the system's
        // reason is final. Otherwise the name was merely taken, and the next attempt uses another.
        if (!probe.exists()) {
            why = probe.errorString();
            return false;
        }
    }
    why = QStringLiteral("no probe file could be created");
    return false;
}

QString changeExtension(const QString &path, const QString &extension)
{
    const QFileInfo info(path);
    // With "mp3", "/m/a.b.wav" becomes "/m/a.b.mp3". The extension is passed without its dot, as
    // one is added here.
    return QDir::toNativeSeparators(info.path() + QLatin1Char('/') + info.completeBaseName()
                                    + QLatin1Char('.') + extension);
}

QString nameWithSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    return info.completeBaseName() + suffix + QLatin1Char('.') + info.suffix();
}

QString pathWithSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    // Uses path(), not absolutePath(), so a relative path stays relative: "take.wav" with "_x"
    // gives "./take_x.wav".
    return info.path() + QLatin1Char('/') + info.completeBaseName() + suffix + QLatin1Char('.')
           + info.suffix();
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString expandSuffixTemplate(const QString &templ, const QString &presetName)
{
    // The clock is read once, so {date} and {time} describe the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    QString result = templ;
    // The preset name goes in first, so a {date} or {time} inside it is expanded as well.
    result.replace(QRegularExpression(QStringLiteral("\\{presetName\\}"), ci), presetName);
    result.replace(QRegularExpression(QStringLiteral("\\{date\\}"), ci), now.toString(QStringLiteral("MM-dd-yy")));
    result.replace(QRegularExpression(QStringLiteral("\\{time\\}"), ci), now.toString(QStringLiteral("HHmmss")));
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    // Runs after the replacements so that it also covers the preset name: "a/b" becomes "a_b" and
    // cannot add a folder level.
    for (QChar &c : result) {
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    }
    return result;
}

QString expandTemplatesInFileName(const QString &path, const QString &presetName)
{
    const QFileInfo info(path);
    // Only the file name is expanded, because the expansion would turn the folder's slashes into
    // "_". Placeholders in folder names therefore stay as they are.
    return info.absolutePath() + QLatin1Char('/') + expandSuffixTemplate(info.fileName(), presetName);
}

QString fileHash(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(algorithm);
    // The file's error state is checked as well, so that a read that breaks off midway does not
    // yield the digest of a part. An empty file still has a digest, so an empty result always
    // means failure.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace ywutil
