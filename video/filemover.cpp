/*
 * Moves a file by a plain rename within one folder, and by copy, sync, comparison, rename and
 * delete across folders. move() picks the way; both ask freeTargetName() for a name and end in
 * placeUnderFreeName(), which tries again when that name has been taken meanwhile. The source is
 * removed last, so a failure before that leaves it in place. An empty string passed up the chain
 * means that nothing was placed.
 */
#include "video/filemover.h"

#include "video/videolog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/ywutil.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr qint64 chunkSize = 1 << 20;
// Another writer may take a free name between the check and the rename; a
// few fresh choices settle that without looping forever.
constexpr int placeAttempts = 10;

QString partFileFor(const QString &finalName)
{
    // "/v/a.wav" gives "/v/.a.wav". Staying in the target's folder lets the last step be a rename
    // instead of another copy.
    const QFileInfo info(finalName);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName();
}

} // namespace

QString FileMover::freeTargetName(const QString &target)
{
    if (!QFileInfo::exists(target))
        return target;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    // With "a.wav" and "a - 1.wav" taken the result is "a - 2.wav". The name is free only at the
    // moment of the check, so callers must still cope with losing it.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1/%2").arg(
            folder, QStringLiteral("%1 - %2.%3").arg(base, QString::number(n), suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool FileMover::isSameFolder(const QString &a, const QString &b)
{
    // Compares text without resolving links, so one folder reached through a symbolic link counts
    // as two and the file takes the copy route.
    return QFileInfo(a).absolutePath() == QFileInfo(b).absolutePath();
}

QString FileMover::move(const QString &source, const QString &target, const std::atomic_bool *cancel)
{
    if (!QFileInfo::exists(source) || target.isEmpty())
        return QString();
    const QString result = isSameFolder(source, target) ? renameInFolder(source, target)
                                                        : copyAcross(source, target, cancel);
    return result.isEmpty() ? QString() : QDir::toNativeSeparators(result);
}

QString FileMover::placeUnderFreeName(const QString &from, const QString &target, QString firstChoice)
{
    for (int attempt = 0; attempt < placeAttempts; ++attempt) {
        const QString name = attempt == 0 ? firstChoice : freeTargetName(target);
        // QFile::rename never replaces an existing file.
        QFile file(from);
        if (file.rename(name))
            return name;
        // The name is still free, so the rename failed for another reason, such as missing rights,
        // and a new name would not help.
        if (!QFileInfo::exists(name)) {
            qCWarning(lcVideo) << "Cannot move" << from << "to" << name << file.errorString();
            return QString();
        }
    }
    qCWarning(lcVideo) << "No free name found for" << target;
    return QString();
}

QString FileMover::renameInFolder(const QString &source, const QString &target)
{
    const QString name = freeTargetName(target);
    qCDebug(lcVideo) << "File" << source << "moved to" << name;
    return placeUnderFreeName(source, target, name);
}

QString FileMover::copyAcross(const QString &source, const QString &target, const std::atomic_bool *cancel)
{
    const QString name = freeTargetName(target);
    qCDebug(lcVideo) << "File" << source << "moved to" << name;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcVideo) << "Cannot read" << source << in.errorString();
        return QString();
    }
    // The hidden part file keeps a half-copied file away from folder scans
    // and from anyone looking for the result.
    const QString partBase = partFileFor(name);
    QFile out;
    // NewOnly fails on an existing file, so another copy's part file is never written to. The
    // names tried run from ".a.wav.part" and ".a.wav.1.part" to ".a.wav.99.part"; a failure with
    // no such file there ends the search early.
    for (int n = 0; n < 100 && !out.isOpen(); ++n) {
        out.setFileName(n == 0 ? partBase + QStringLiteral(".part")
                               : partBase + QStringLiteral(".%1.part").arg(n));
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(out.fileName()))
            break;
    }
    if (!out.isOpen()) {
        qCWarning(lcVideo) << "Cannot create" << out.fileName() << out.errorString();
        return QString();
    }

    // Logs first, because close() and remove() may change the error text, then deletes the part
    // file. The empty string it returns is also copyAcross()'s result.
    auto abandon = [&out](const char *why) {
        qCWarning(lcVideo) << why << out.fileName() << out.errorString();
        out.close();
        out.remove();
        return QString();
    };

    QCryptographicHash written(QCryptographicHash::Md5);
    qint64 copied = 0;
    QByteArray chunk;
    for (;;) {
        // Asked once per chunk, so a cancel takes effect after at most 1 MiB more.
        if (cancel && cancel->load())
            return abandon("Copy cancelled");
        chunk = in.read(chunkSize);
        // Empty at the end of the file and on a read error alike; in.error() after the loop tells
        // them apart.
        if (chunk.isEmpty())
            break;
        if (out.write(chunk) != chunk.size())
            return abandon("Write failed");
        written.addData(chunk);
        copied += chunk.size();
    }
    if (in.error() != QFileDevice::NoError)
        return abandon("Read failed");
    // QFile has a buffer of its own, and fsync would miss data still held there.
    if (!out.flush())
        return abandon("Write failed");
#ifdef Q_OS_UNIX
    // The source is deleted next; its data must be on the disk first.
    if (::fsync(out.handle()) != 0)
        return abandon("Sync failed");
#endif
    out.close();
    // close() returns nothing, so its failure shows only here.
    if (out.error() != QFileDevice::NoError)
        return abandon("Write failed");

    // Verify what landed on the disk, and that the source did not change
    // while it was read, before the source may go.
    const bool verified = QFileInfo(source).size() == copied && QFileInfo(out.fileName()).size() == copied
                          && ywutil::fileHash(out.fileName()) == QString::fromLatin1(written.result().toHex());
    if (!verified)
        return abandon("Copy does not match its source");

    const QString placed = placeUnderFreeName(out.fileName(), target, name);
    if (placed.isEmpty()) {
        out.remove();
        return QString();
    }
    // Closed first because Windows does not delete an open file. If the removal fails, both files
    // remain and the new path is still returned.
    in.close();
    if (!QFile::remove(source))
        qCWarning(lcVideo) << "Copied, but cannot remove" << source;
    return placed;
}
