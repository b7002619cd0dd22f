/*
 * Keeps one folder's entries in memory and works out which names came, went or were written since
 * the last look. Each refresh() reads the folder's status first, then either applies queued
 * inotify events name by name, finds that no listing is due, or lists the folder and compares the
 * result with the last one. Both hashes and the added list hold positions in the entries vector,
 * so whatever moves entries must renew them together. Names are matched by their raw encoded bytes
 * on both paths; keys serve callers' lookups.
 */
#include "engine/directorysnapshot.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#endif

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

DirectorySnapshot::DirectorySnapshot(QString folder, bool foldCase)
    : m_folder(std::move(folder))
    , m_foldCase(foldCase)
{
}

DirectorySnapshot::~DirectorySnapshot()
{
    closeEvents();
}

void DirectorySnapshot::setEventsWanted(bool wanted)
{
    // Turning events on only sets the flag: refresh() places the watch just before it next lists
    // the folder.
    m_eventsWanted = wanted;
    if (!wanted)
        closeEvents();
}

void DirectorySnapshot::openEvents()
{
#ifdef Q_OS_LINUX
    // A fresh descriptor starts with an empty queue; events still waiting in the old one are
    // covered by the listing that follows.
    closeEvents();
    // Non-blocking, because readEvents() reads until the queue is empty and would otherwise hang
    // there.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return; // too many watches or instances: listings only
    // No IN_MODIFY: a recording would send one per write.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
                          | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, QFile::encodeName(m_folder).constData(), mask) < 0) {
        ::close(fd);
        return;
    }
    // Stored only once the watch is in place, so a descriptor of 0 or more means a live watch.
    m_events = fd;
#endif
}

void DirectorySnapshot::closeEvents()
{
#ifdef Q_OS_UNIX
    if (m_events >= 0)
        ::close(m_events);
#endif
    // Makes a second call harmless: the old number may by then belong to another open file.
    m_events = -1;
}

bool DirectorySnapshot::readEvents(QSet<QByteArray> &touched)
{
#ifdef Q_OS_LINUX
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_events, buffer, sizeof buffer);
        // EAGAIN means the queue is drained. After EINTR the names gathered so far are used, and
        // what is still queued waits for the next refresh.
        if (length < 0)
            return errno == EAGAIN || errno == EINTR;
        if (length == 0)
            return false;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            // Events vary in size: a fixed header, then len bytes of padded name. Stepping on
            // before the checks lets the continue below move to the next event.
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                return false;
            // An event without a name concerns the folder itself, such as a change of its
            // attributes.
            if (event->len == 0)
                continue;
            const QByteArray name(event->name);
            touched.insert(name);
            // Looked up before applyTouched() runs, so a file new in this batch shows up as added,
            // not as written. A known file written and then deleted in one batch is reported as
            // both written and removed.
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                const int known = m_byRawName.value(name, -1);
                if (known >= 0)
                    m_written << m_entries[std::size_t(known)].key;
            }
        }
    }
#else
    Q_UNUSED(touched);
    return false;
#endif
}

// Asks the file system for each name's present state instead of replaying events in order. A file
// created and deleted between two refreshes thus leaves no trace, and a rename comes out as one
// name gone and one come.
bool DirectorySnapshot::applyTouched(const QSet<QByteArray> &touched)
{
    const QByteArray folder = QFile::encodeName(m_folder) + '/';
    std::vector<char> gone(m_entries.size(), 0);
    bool anyGone = false;
    std::vector<std::pair<QByteArray, bool>> came;
    for (const QByteArray &name : touched) {
        struct stat info;
        // lstat, so that a link whose target is missing still exists as an entry, just as it does
        // in a listing.
        const bool exists = ::lstat((folder + name).constData(), &info) == 0;
        bool plainFile = exists && S_ISREG(info.st_mode);
        if (exists && S_ISLNK(info.st_mode)) {
            // A link counts as what it points to.
            struct stat target;
            plainFile = ::stat((folder + name).constData(), &target) == 0 && S_ISREG(target.st_mode);
        }
        const int known = m_byRawName.value(name, -1);
        // A known name keeps its entry and position. If only such names were touched, the result
        // is false even when a plainFile flag was renewed.
        if (exists && known >= 0)
            m_entries[std::size_t(known)].plainFile = plainFile;
        else if (exists)
            came.emplace_back(name, plainFile);
        else if (known >= 0) {
            gone[std::size_t(known)] = 1;
            anyGone = true;
        }
    }
    if (!anyGone && came.empty())
        return false;
    // From here m_names no longer describes the entries. If a file went by event and came back
    // before a full listing, that listing could equal the old m_names and the file would stay
    // missing from the entries.
    m_namesCurrent = false;
    if (anyGone) {
        // Maps old positions to new ones, -1 for those gone. With A, B, C and B gone it holds 0,
        // -1, 1, so C's raw name is re-pointed from 2 to 1.
        std::vector<int> moved(m_entries.size(), -1);
        std::vector<Entry> kept;
        kept.reserve(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (gone[i]) {
                m_removed << m_entries[i].key;
                continue;
            }
            moved[i] = int(kept.size());
            kept.push_back(std::move(m_entries[i]));
        }
        m_entries = std::move(kept);
        QHash<QByteArray, int> byRawName;
        byRawName.reserve(qsizetype(m_entries.size() + came.size()));
        for (auto it = m_byRawName.cbegin(); it != m_byRawName.cend(); ++it) {
            if (moved[std::size_t(it.value())] >= 0)
                byRawName.insert(it.key(), moved[std::size_t(it.value())]);
        }
        m_byRawName = std::move(byRawName);
    }
    for (const auto &[raw, plainFile] : came) {
        Entry entry;
        entry.name = QFile::decodeName(raw);
        entry.key = keyOf(entry.name);
        entry.hidden = raw.startsWith('.');
        entry.plainFile = plainFile;
        m_added.push_back(int(m_entries.size()));
        m_byRawName.insert(raw, int(m_entries.size()));
        m_entries.push_back(std::move(entry));
    }
    // Removals shift positions, so the key hash is rebuilt; additions alone go at the end and
    // leave the others valid. Where two names fold to one key, the last one inserted is the one
    // find() returns.
    if (anyGone) {
        m_byKey.clear();
        m_byKey.reserve(qsizetype(m_entries.size()));
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_byKey.insert(m_entries[i].key, int(i));
    } else {
        for (int position : m_added)
            m_byKey.insert(m_entries[std::size_t(position)].key, position);
    }
    return true;
}

void DirectorySnapshot::setFoldCase(bool foldCase)
{
    if (foldCase == m_foldCase)
        return;
    m_foldCase = foldCase;
    // Entries carry their finished key, and takeNames() reuses entries of known names, so keys
    // folded the old way would survive if the list were not emptied. Clearing m_available then
    // rules out both shortcuts in refresh().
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
    // Milliseconds scaled to nanoseconds. Device and inode stay 0 here, so only the times tell one
    // status from another.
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
        closeEvents();
        takeNames(std::string());
        m_available = false;
        return Refresh::Unavailable;
    }
    ++m_refreshesSinceListing;
    m_written.clear();
    // The watch follows the folder's inode, not its path: if another folder now stands at the
    // path, the events would describe the wrong one.
    if (m_events >= 0 && m_available && !force && now.device == m_status.device && now.inode == m_status.inode) {
        QSet<QByteArray> touched;
        m_added.clear();
        m_removed.clear();
        if (readEvents(touched)) {
            m_status = now;
            return applyTouched(touched) ? Refresh::Changed : Refresh::Unchanged;
        }
        m_written.clear();
    }
    // The counter is 0 after a listing, so refreshes 1 to 9 may stop here and the 10th lists
    // regardless.
    if (m_events < 0 && m_available && !force && !m_listedSoonAfterChange && now == m_status
        && m_refreshesSinceListing < fullListEvery)
        return Refresh::Unchanged;
    // Watched before the listing, so that nothing done meanwhile is missed
    // (what the listing has already seen is looked at once more).
    if (m_eventsWanted)
        openEvents();
    // Taken before reading, so a slow listing cannot make the folder's last change look older than
    // it was when reading began.
    const qint64 listedAtMs = QDateTime::currentMSecsSinceEpoch();
    if (!readNames(names)) {
        closeEvents();
        takeNames(std::string());
        m_available = false;
        return Refresh::Unavailable;
    }
    // This status was read before the listing, so a change made during the listing shows as a
    // difference next time.
    m_status = now;
    m_refreshesSinceListing = 0;
    const qint64 granularityMs = now.modifiedNs % 1000000000 == 0 ? wholeSecondGranularityMs : fineGranularityMs;
    // A folder changed at 10000 ms and listed at 10030 gives 30, below 50, so the next refresh
    // lists again. A folder time in the future gives a negative age and has the same effect.
    m_listedSoonAfterChange = listedAtMs - now.modifiedNs / 1000000 < granularityMs;
    const bool wasAvailable = m_available;
    m_available = true;
    if (wasAvailable && m_namesCurrent && names == m_names)
        return Refresh::Unchanged;
    takeNames(std::move(names));
    m_namesCurrent = true;
    return Refresh::Changed;
}

bool DirectorySnapshot::readNames(std::string &names) const
{
    names.reserve(m_names.size() + 4096);
    const auto add = [&names](const char *name, bool plainFile) {
        // One record is name, zero byte, flag: "a.mp3" takes 5 + 2 = 7 bytes. File names cannot
        // contain a zero byte, so records cannot run together.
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
        // The type from readdir() spares a stat per file; only links and file systems that report
        // no type need one. A link without a target is listed, but not as a plain file.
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

// Rebuilds entries and hashes from the records of readNames(), carrying known entries over so
// their names are not decoded and folded again. An empty string empties the snapshot and reports
// all former keys as removed.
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
        // For "a.mp3" at 0 the length is 5, the flag sits at 6 and the next record starts at 7.
        const bool plainFile = names[at + length + 1] == '1';
        at += length + 2;

        Entry entry;
        QByteArray raw;
        const auto known = m_byRawName.constFind(QByteArray::fromRawData(name, qsizetype(length)));
        if (known != m_byRawName.cend()) {
            // The lookup key only borrows the bytes of names; the hash must store a key that owns
            // its data, here the one already held.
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
    // Must run before m_entries is replaced: kept is indexed by the old positions.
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
