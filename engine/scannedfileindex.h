#pragma once

#include "app/scannedfile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The records of one watched folder (its ScannedFile list), found by path
// and by content in constant time, so that a scan costs a lookup per listed
// file however many files the folder has seen. Records directly inside the
// folder are found by their file name; the others (results written to an
// output folder) by their folder and name. Folders compare without regard
// to letter case (as earlier versions stored them); file names compare
// exactly, or case-folded where the watched folder's file system folds
// case (setFoldCase).
//
// The records belong to the settings and other code appends to them (the
// client's own outputs), so sync() brings the index up to date before each
// use: appended records are added, anything else rebuilds it. Callers hold
// the settings lock around sync() and every change they make through it.
class ScannedFileIndex final
{
public:
    // folder: the watched folder as stored; records whose path is
    // native(folder + "/" + name) are inside it.
    explicit ScannedFileIndex(const QString &folder, bool foldCase = true);

    // How file names compare; the index is built again for these records.
    void setFoldCase(bool foldCase, const std::vector<ScannedFile> &records);
    bool foldsCase() const { return m_foldCase; }
    QString nameKeyOf(const QString &name) const { return m_foldCase ? name.toCaseFolded() : name; }
    // The key of a path as the index compares it (folder folded, name as above).
    QString pathKey(const QString &path) const;

    enum class Sync {
        Unchanged,
        Appended, // records were added at the end (from the old size() on)
        Rebuilt,  // the list was replaced: positions mean something else now
    };
    // How the records changed since the last sync, other than through this index.
    Sync sync(const std::vector<ScannedFile> &records);

    // Position of the record inside the folder with this name key, or -1.
    int findInFolder(const QString &nameKey) const { return m_inFolder.value(nameKey, -1); }
    // Position of the record with this path, or -1.
    int find(const QString &path) const;
    // Position of the record outside the folder with this key
    // (otherFolderKey()), or -1.
    int findOutside(const QString &foldedKey) const { return m_outside.value(foldedKey, -1); }
    // The key findOutside() takes for a record outside the folder.
    QString otherFolderKey(int position) const;
    // Positions of every record with one of these paths, in record order.
    std::vector<int> positionsOf(const QStringList &paths) const;
    // Positions of the records with this MD5 (not empty) whose stored size
    // is that of a file of this size (ScannedFile::sizeMatches).
    std::vector<int> withContent(const std::vector<ScannedFile> &records, qint64 size, const std::string &md5) const;

    std::size_t size() const { return m_keys.size(); }
    bool isInFolder(int position) const { return m_folderOf[std::size_t(position)] < 0; }
    // Name key of a record (inside the folder or not).
    const QString &nameKey(int position) const { return m_keys[std::size_t(position)].name; }
    // The folder of a record outside the watched folder (as its path has it).
    QString otherFolder(int position) const;
    // Folded folders of the records outside the watched folder, each once.
    const std::vector<QString> &otherFolders() const { return m_otherFolders; }
    const QString &otherFolderPath(int folder) const { return m_otherFolderPaths[std::size_t(folder)]; }
    int otherFolderIndex(int position) const { return m_folderOf[std::size_t(position)]; }

    // Changes made through the index (settings lock held).
    void append(std::vector<ScannedFile> &records, const ScannedFile &record);
    void setContent(std::vector<ScannedFile> &records, int position, qint64 size, const std::string &md5);
    // Removes the records at these positions.
    void remove(std::vector<ScannedFile> &records, std::vector<int> positions);

    // The path with native separators, case-folded whole.
    static QString foldedPath(const QString &path);

private:
    struct Key
    {
        QString name;   // name key
        QString folder; // folded folder; empty inside the watched folder
    };

    void rebuild(const std::vector<ScannedFile> &records);
    void add(const ScannedFile &record);
    void indexContent(int position, const ScannedFile &record);
    Key keyOf(const QString &path) const;

    bool m_foldCase = true;
    QString m_folderPrefix; // folded native(folder + "/")
    std::vector<Key> m_keys;
    std::vector<int> m_folderOf; // -1 inside the folder, else into m_otherFolders
    std::vector<QString> m_otherFolders;
    std::vector<QString> m_otherFolderPaths; // as the records have them
    QHash<QString, int> m_inFolder;
    QHash<QString, int> m_outside; // folded full path
    QMultiHash<QByteArray, int> m_byContent; // by MD5; checked against the record when found
    QString m_lastPath; // of the last record, to notice a replaced list
};
