#include "directorysnapshot.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#else
#include <QDirIterator>
#endif

#include <utility>

DirectorySnapshot::DirectorySnapshot(QString folder)
    : m_folder(std::move(folder))
{
}

bool DirectorySnapshot::folderStatus(Status &status) const
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(m_folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    status.device = quint64(info.st_dev);
    status.inode = quint64(info.st_ino);
    status.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#else
    const QFileInfo info(m_folder);
    if (!info.isDir())
        return false;
    status.modifiedNs = info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000000;
    status.changedNs = info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch() * 1000000;
#endif
    return true;
}

DirectorySnapshot::Refresh DirectorySnapshot::refresh(bool force)
{
    Status now;
    if (!folderStatus(now)) {
        m_available = false;
        m_listed = false;
        return Refresh::Unavailable;
    }
    ++m_refreshesSinceListing;
    const bool recent = QDateTime::currentMSecsSinceEpoch() - now.modifiedNs / 1000000 < recentMs;
    if (m_listed && m_available && !force && !recent && now == m_status
        && m_refreshesSinceListing < fullListEvery)
        return Refresh::Unchanged;
    m_status = now;
    m_refreshesSinceListing = 0;
    m_available = list();
    m_listed = m_available;
    return m_available ? Refresh::Listed : Refresh::Unavailable;
}

bool DirectorySnapshot::list()
{
    std::vector<Entry> entries;
    QHash<QByteArray, int> byRawName;
    entries.reserve(m_entries.size() + 16);
    byRawName.reserve(qsizetype(m_entries.size() + 16));
    const auto add = [&](const QByteArray &raw, bool plainFile) {
        Entry entry;
        const int previous = m_byRawName.value(raw, -1);
        if (previous >= 0) {
            entry = m_entries[std::size_t(previous)];
        } else {
            entry.name = QFile::decodeName(raw);
            entry.foldedName = entry.name.toCaseFolded();
            entry.hidden = entry.name.startsWith(QLatin1Char('.'));
        }
        entry.plainFile = plainFile;
        byRawName.insert(raw, int(entries.size()));
        entries.push_back(std::move(entry));
    };

#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(m_folder).constData());
    if (!dir)
        return false;
    const QByteArray prefix = QFile::encodeName(m_folder) + '/';
    while (const dirent *item = ::readdir(dir)) {
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool plainFile = item->d_type == DT_REG;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            // A link counts as what it points to.
            struct stat target;
            plainFile = ::stat((prefix + name).constData(), &target) == 0 && S_ISREG(target.st_mode);
        }
        add(QByteArray(name), plainFile);
    }
    ::closedir(dir);
#else
    QDirIterator it(m_folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        add(QFile::encodeName(it.fileName()), it.fileInfo().isFile());
    }
#endif

    m_entries = std::move(entries);
    m_byRawName = std::move(byRawName);
    m_byFoldedName.clear();
    m_byFoldedName.reserve(qsizetype(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byFoldedName.insert(m_entries[i].foldedName, int(i));
    return true;
}
