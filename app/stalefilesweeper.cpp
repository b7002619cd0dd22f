/*
 * Deletes old leftovers from a folder, once several tests have all passed. sweepOnce() turns the
 * folder into a clean absolute path, records it and calls sweep(), which lists candidates by a
 * loose wildcard and then checks type, exact name, owner and age. The mutex covers only the set of
 * recorded folders; listing and deleting run outside it.
 */
#include "app/stalefilesweeper.h"

#include "app/applog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {

const QRegularExpression &patternOf(StaleFileSweeper::Kind kind)
{
    // ".song.wav.0a1b2c3d.part" matches; "song.wav.part" does not, having neither the leading dot
    // nor the tag.
    static const QRegularExpression parts(QStringLiteral(R"(^\..+\.(brivasto|[0-9a-f]{8})\.part$)"));
    // "take.wav (2).temp1" matches; "notes.temp" does not, because an extension must come before
    // ".temp".
    static const QRegularExpression work(QStringLiteral(R"(^.+\.[^. ]+( \(\d+\))?\.temp\d*$)"));
    return kind == StaleFileSweeper::Kind::DownloadParts ? parts : work;
}

} // namespace

StaleFileSweeper::StaleFileSweeper(Kind kind, qint64 maxAgeSeconds)
    : m_kind(kind)
    , m_maxAgeSeconds(maxAgeSeconds)
{
}

bool StaleFileSweeper::matches(const QString &fileName) const
{
    return patternOf(m_kind).match(fileName).hasMatch();
}

int StaleFileSweeper::sweepOnce(const QString &folder)
{
    const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_swept.contains(key))
            return 0;
        // Recorded before the sweep, so a second thread returns 0 at once, perhaps while the first
        // is still deleting. A file that could not be removed is not tried again through
        // sweepOnce().
        m_swept.insert(key);
    }
    return sweep(key);
}

int StaleFileSweeper::sweep(const QString &folder) const
{
    QDir dir(folder);
    // The part files are hidden; a plain listing would not show them.
    const QFileInfoList entries =
        dir.entryInfoList({m_kind == Kind::DownloadParts ? QStringLiteral(".*.part") : QStringLiteral("*.temp*")},
                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(-m_maxAgeSeconds);
    const uint me = uint(::geteuid());
    int removed = 0;
    for (const QFileInfo &entry : entries) {
        // isFile() follows links, hence the separate link test. The wildcard ignores case and is
        // wider than the pattern, so matches() decides.
        if (entry.isSymLink() || !entry.isFile() || !matches(entry.fileName()))
            continue;
        if (entry.ownerId() != me || entry.lastModified().toUTC() >= oldest)
            continue;
        if (QFile::remove(entry.absoluteFilePath())) {
            ++removed;
            qCInfo(lcApp).noquote() << "Removed a leftover of an earlier run:"
                                    << QDir::toNativeSeparators(entry.absoluteFilePath());
        } else {
            qCWarning(lcApp).noquote() << "Cannot remove a leftover of an earlier run:"
                                       << QDir::toNativeSeparators(entry.absoluteFilePath());
        }
    }
    return removed;
}
