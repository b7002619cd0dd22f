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

#include <cstring>
#include <utility>

DirectorySnapshot::DirectorySnapshot(QString folder, bool foldCase)
    : m_folder(std::move(folder))
    , m_foldCase(foldCase)
{
}

void DirectorySnapshot::setFoldCase(bool foldCase)
{
    if (foldCase == m_foldCase)
        return;
    m_foldCase = foldCase;
    takeNames(std::string());
    m_available = false;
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
    std::string names;
    if (!folderStatus(now)) {
        takeNames(std::string());
        m_available = false;
        return Refresh::Unavailable;
    }
    ++m_refreshesSinceListing;
    if (m_available && !force && !m_listedSoonAfterChange && now == m_status
        && m_refreshesSinceListing < fullListEvery)
        return Refresh::Unchanged;
    const qint64 listedAtMs = QDateTime::currentMSecsSinceEpoch();
    if (!readNames(names)) {
        takeNames(std::string());
        m_available = false;
        return Refresh::Unavailable;
    }
    m_status = now;
    m_refreshesSinceListing = 0;
    const qint64 granularityMs = now.modifiedNs % 1000000000 == 0 ? wholeSecondGranularityMs : fineGranularityMs;
    m_listedSoonAfterChange = listedAtMs - now.modifiedNs / 1000000 < granularityMs;
    const bool wasAvailable = m_available;
    m_available = true;
    if (wasAvailable && names == m_names)
        return Refresh::Unchanged;
    takeNames(std::move(names));
    return Refresh::Changed;
}

bool DirectorySnapshot::readNames(std::string &names) const
{
    names.reserve(m_names.size() + 4096);
    const auto add = [&names](const char *name, bool plainFile) {
        names.append(name);
        names.push_back('\0');
        names.push_back(plainFile ? '1' : '0');
    };
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(m_folder);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent *item = ::readdir(dir)) {
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool plainFile = item->d_type == DT_REG;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            // A link counts as what it points to.
            struct stat target;
            plainFile = ::stat((folder + '/' + name).constData(), &target) == 0 && S_ISREG(target.st_mode);
        }
        add(name, plainFile);
    }
    ::closedir(dir);
#else
    if (!QFileInfo(m_folder).isReadable())
        return false;
    QDirIterator it(m_folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        add(QFile::encodeName(it.fileName()).constData(), it.fileInfo().isFile());
    }
#endif
    return true;
}

void DirectorySnapshot::takeNames(std::string names)
{
    std::vector<Entry> entries;
    QHash<QByteArray, int> byRawName;
    entries.reserve(m_entries.size() + 16);
    byRawName.reserve(qsizetype(m_entries.size() + 16));
    std::vector<char> kept(m_entries.size(), 0);
    m_added.clear();
    m_removed.clear();

    for (std::size_t at = 0; at < names.size();) {
        const char *name = names.data() + at;
        const std::size_t length = std::strlen(name);
        const bool plainFile = names[at + length + 1] == '1';
        at += length + 2;

        Entry entry;
        QByteArray raw;
        const auto known = m_byRawName.constFind(QByteArray::fromRawData(name, qsizetype(length)));
        if (known != m_byRawName.cend()) {
            raw = known.key();
            entry = m_entries[std::size_t(known.value())];
            kept[std::size_t(known.value())] = 1;
        } else {
            raw = QByteArray(name, qsizetype(length));
            entry.name = QFile::decodeName(raw);
            entry.key = keyOf(entry.name);
            entry.hidden = name[0] == '.';
            m_added.push_back(int(entries.size()));
        }
        entry.plainFile = plainFile;
        byRawName.insert(raw, int(entries.size()));
        entries.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i])
            m_removed << m_entries[i].key;
    }

    m_entries = std::move(entries);
    m_byRawName = std::move(byRawName);
    m_names = std::move(names);
    m_byKey.clear();
    m_byKey.reserve(qsizetype(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byKey.insert(m_entries[i].key, int(i));
}
