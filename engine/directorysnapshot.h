#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// What one folder holds, as of its last listing, with every name also in
// the form names are compared in (case-folded where the file system folds
// letter case, setFoldCase(); as it stands elsewhere), and what
// the last listing changed. Listing a large folder costs milliseconds, so
// refresh() lists it again only when it may have changed: when the
// folder's own status (device, inode, change and modification times)
// differs from the last listing's; when the last listing came within the
// time granularity of the folder's last change (a second change in the
// same tick of the file system's clock would not show); when asked to; and
// at least every fullListEvery-th refresh, for file systems that do not
// keep folder times. A listing that finds the same names as the last one
// changes nothing.
//
// With events on (setEventsWanted; local file systems, Linux), the kernel
// tells which names came, went or were written (inotify), and a refresh
// looks only at those names instead of listing the folder again; the
// folder is listed again only when events were lost (the kernel's queue
// overflowed, the folder itself was moved or deleted) or cannot be had.
class DirectorySnapshot final
{
public:
    static constexpr int fullListEvery = 10;
    // Folder times in whole seconds (FAT keeps two), else finer ones whose
    // clock still moves in steps of a few milliseconds.
    static constexpr qint64 wholeSecondGranularityMs = 2100;
    static constexpr qint64 fineGranularityMs = 50;

    struct Entry
    {
        QString name;       // as the file system gives it
        QString key;        // name as compared: name.toCaseFolded() where case folds
        bool plainFile = false; // a file, or a link to one; not a folder
        bool hidden = false;    // starts with a dot
    };

    enum class Refresh {
        Unchanged,   // the same entries as before
        Changed,     // listed again, and names came or went (see added(), removed())
        Unavailable, // the folder cannot be listed (missing, unreadable)
    };

    explicit DirectorySnapshot(QString folder, bool foldCase = true);
    ~DirectorySnapshot();
    DirectorySnapshot(const DirectorySnapshot &) = delete;
    DirectorySnapshot &operator=(const DirectorySnapshot &) = delete;

    // Whether to follow the folder through the kernel's change events from
    // the next refresh on (off: listings only).
    void setEventsWanted(bool wanted);
    bool hasEvents() const { return m_events >= 0; }

    // How names compare; a change forgets the listing (the next refresh
    // lists again and reports every entry as added).
    void setFoldCase(bool foldCase);
    bool foldsCase() const { return m_foldCase; }
    QString keyOf(const QString &name) const { return m_foldCase ? name.toCaseFolded() : name; }

    Refresh refresh(bool force = false);
    bool isAvailable() const { return m_available; }
    QString folder() const { return m_folder; }

    // In the order the file system lists them; "." and ".." left out.
    const std::vector<Entry> &entries() const { return m_entries; }
    // Position of the entry whose key is this, or -1.
    int find(const QString &key) const { return m_byKey.value(key, -1); }

    // What the last Changed refresh found: positions of the new entries,
    // in listing order, and the keys of those that went.
    const std::vector<int> &added() const { return m_added; }
    const QStringList &removed() const { return m_removed; }
    // With events on: keys of the entries written to and closed, or
    // replaced by another file, since the refresh before the last.
    const QStringList &written() const { return m_written; }

private:
    struct Status
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Status &other) const
        {
            return device == other.device && inode == other.inode && modifiedNs == other.modifiedNs
                   && changedNs == other.changedNs;
        }
    };

    bool folderStatus(Status &status) const;
    void openEvents();
    void closeEvents();
    // Reads the waiting events: false when some were lost (list again).
    bool readEvents(QSet<QByteArray> &touched);
    // Brings the touched names up to date from the file system; true when
    // names came or went.
    bool applyTouched(const QSet<QByteArray> &touched);
    // Every name with its type; false when the folder cannot be read.
    bool readNames(std::string &names) const;
    void takeNames(std::string names);

    QString m_folder;
    bool m_foldCase = true;
    bool m_available = false;
    int m_refreshesSinceListing = 0;
    Status m_status;
    bool m_listedSoonAfterChange = false; // list again at the next refresh
    // The last listing's raw names, each followed by a zero byte and a
    // byte telling whether it is a plain file: compared as a whole first.
    std::string m_names;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_byKey;
    QHash<QByteArray, int> m_byRawName;
    std::vector<int> m_added;
    QStringList m_removed;
    QStringList m_written;
    bool m_eventsWanted = false;
    int m_events = -1; // the inotify descriptor
    bool m_namesCurrent = false; // m_names is the last listing's, unchanged by events since
};
