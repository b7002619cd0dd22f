/*
 * Splits each record's path into a name key and a folder key and maps keys and MD5 digests to
 * positions in a record list the caller owns. Key and folder number sit in vectors parallel to
 * that list, while the hash tables point back into it by position. sync() must have seen the list
 * before a lookup or change, since positions index it unchecked. append(), setContent() and
 * remove() alter list and index together, so the next sync() finds nothing new; remove() and a
 * rebuild give positions a new meaning.
 */
#include "engine/scannedfileindex.h"

#include <QDir>

#include <algorithm>

ScannedFileIndex::ScannedFileIndex(const QString &folder, bool foldCase)
    : m_foldCase(foldCase)
    , m_folderPrefix(foldedPath(folder + QLatin1Char('/')))
{
}

void ScannedFileIndex::setFoldCase(bool foldCase, const std::vector<ScannedFile> &records)
{
    if (foldCase == m_foldCase)
        return;
    m_foldCase = foldCase;
    // The stored name keys were made under the old rule. The folder prefix is folded under either
    // rule and stays.
    rebuild(records);
}

QString ScannedFileIndex::pathKey(const QString &path) const
{
    const Key key = keyOf(path);
    // Inside the watched folder the folder part is empty, so a name key a.wav gives "/a.wav"; the
    // same name in the root gives "//a.wav", so the two cannot be mixed up.
    return key.folder + QDir::separator() + key.name;
}

QString ScannedFileIndex::foldedPath(const QString &path)
{
    return QDir::toNativeSeparators(path).toCaseFolded();
}

ScannedFileIndex::Key ScannedFileIndex::keyOf(const QString &path) const
{
    const QString native = QDir::toNativeSeparators(path);
    const QChar separator = QDir::separator();
    const qsizetype last = native.lastIndexOf(separator);
    // Without a separator last is -1, and mid(0) takes the whole path as the name.
    const QString name = nameKeyOf(native.mid(last + 1));
    // Folded in one piece, as earlier versions compared it: folding may
    // change a text's length, so the folder is cut from the folded whole.
    const QString folded = native.toCaseFolded();
    // With the prefix "/in/", "/in/a.wav" is inside; "/in/sub/a.wav" has a further separator and
    // gets the folder "/in/sub"; "/in2/a.wav" fails on the prefix's closing separator.
    if (folded.startsWith(m_folderPrefix) && folded.indexOf(separator, m_folderPrefix.size()) < 0)
        return Key{name, QString()};
    const qsizetype foldedLast = folded.lastIndexOf(separator);
    // A folder key is never empty: "/" stands for a record without one.
    return Key{name, foldedLast > 0 ? folded.left(foldedLast) : QString(separator)};
}

ScannedFileIndex::Sync ScannedFileIndex::sync(const std::vector<ScannedFile> &records)
{
    const std::size_t known = m_keys.size();
    // Compares just the length and the path at the last known position, whatever the list's size.
    // With 3 known and 5 records, an unchanged path at index 2 means that 3 and 4 were appended.
    // The known > 0 test keeps known - 1 from wrapping around.
    if (records.size() < known || (known > 0 && records[known - 1].filePath != m_lastPath)) {
        rebuild(records);
        return Sync::Rebuilt;
    }
    if (records.size() == known)
        return Sync::Unchanged;
    for (std::size_t i = known; i < records.size(); ++i)
        add(records[i]);
    m_lastPath = records.back().filePath;
    return Sync::Appended;
}

QString ScannedFileIndex::otherFolderKey(int position) const
{
    const Key &key = m_keys[std::size_t(position)];
    return key.folder + QDir::separator() + key.name;
}

void ScannedFileIndex::rebuild(const std::vector<ScannedFile> &records)
{
    m_keys.clear();
    m_folderOf.clear();
    m_otherFolders.clear();
    m_otherFolderPaths.clear();
    m_inFolder.clear();
    m_outside.clear();
    m_byContent.clear();
    m_keys.reserve(records.size());
    m_folderOf.reserve(records.size());
    m_inFolder.reserve(qsizetype(records.size()));
    for (const ScannedFile &record : records)
        add(record);
    m_lastPath = records.empty() ? QString() : records.back().filePath;
}

// Takes the next free position, so records must come in list order. Callers set m_lastPath
// themselves.
void ScannedFileIndex::add(const ScannedFile &record)
{
    Key key = keyOf(record.filePath);
    const int position = int(m_keys.size());
    if (key.folder.isEmpty()) {
        m_folderOf.push_back(-1);
        // The first record of a path is the one a lookup finds.
        if (!m_inFolder.contains(key.name))
            m_inFolder.insert(key.name, position);
    } else {
        const auto known = std::find(m_otherFolders.cbegin(), m_otherFolders.cend(), key.folder);
        // When the folder is new this distance equals the old size, which is the index push_back
        // gives it.
        int folder = int(known - m_otherFolders.cbegin());
        if (known == m_otherFolders.cend()) {
            m_otherFolders.push_back(key.folder);
            const QString native = QDir::toNativeSeparators(record.filePath);
            const qsizetype last = native.lastIndexOf(QDir::separator());
            // Keeps the spelling of the first record seen in this folder; later ones that differ
            // in letter case share it.
            m_otherFolderPaths.push_back(last > 0 ? native.left(last) : QString(QDir::separator()));
        }
        m_folderOf.push_back(folder);
        const QString full = key.folder + QDir::separator() + key.name;
        if (!m_outside.contains(full))
            m_outside.insert(full, position);
    }
    m_keys.push_back(std::move(key));
    indexContent(position, record);
}

void ScannedFileIndex::indexContent(int position, const ScannedFile &record)
{
    // Placeholders and unreadable files have no digest to compare.
    if (record.fileSize != -1 && !record.MD5.empty())
        m_byContent.insert(QByteArray::fromStdString(record.MD5), position);
}

int ScannedFileIndex::find(const QString &path) const
{
    const Key key = keyOf(path);
    if (key.folder.isEmpty())
        return findInFolder(key.name);
    return m_outside.value(key.folder + QDir::separator() + key.name, -1);
}

// Groups the wanted folders by name key, then passes once over the keys. Unlike find(), it reports
// later records of the same path too, and a path given twice adds no position twice.
std::vector<int> ScannedFileIndex::positionsOf(const QStringList &paths) const
{
    QHash<QString, QStringList> foldersByName;
    for (const QString &path : paths) {
        const Key key = keyOf(path);
        foldersByName[key.name].append(key.folder);
    }
    std::vector<int> positions;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const auto found = foldersByName.constFind(m_keys[i].name);
        if (found != foldersByName.cend() && found->contains(m_keys[i].folder))
            positions.push_back(int(i));
    }
    return positions;
}

std::vector<int> ScannedFileIndex::withContent(const std::vector<ScannedFile> &records, qint64 size,
                                               const std::string &md5) const
{
    std::vector<int> found;
    if (md5.empty())
        return found;
    // Other code may have turned a record back into a placeholder in
    // place (the client writing that file again): the record decides.
    const QList<int> positions = m_byContent.values(QByteArray::fromStdString(md5));
    for (int position : positions) {
        const ScannedFile &record = records[std::size_t(position)];
        if (record.MD5 == md5 && ScannedFile::sizeMatches(record.fileSize, size))
            found.push_back(position);
    }
    // The hash returns equal digests in no record order.
    std::sort(found.begin(), found.end());
    return found;
}

QString ScannedFileIndex::otherFolder(int position) const
{
    const int folder = m_folderOf[std::size_t(position)];
    return folder < 0 ? QString() : m_otherFolderPaths[std::size_t(folder)];
}

void ScannedFileIndex::append(std::vector<ScannedFile> &records, const ScannedFile &record)
{
    records.push_back(record);
    add(record);
    // Without this the next sync() would see a different last path and rebuild.
    m_lastPath = record.filePath;
}

void ScannedFileIndex::setContent(std::vector<ScannedFile> &records, int position, qint64 size,
                                  const std::string &md5)
{
    ScannedFile &record = records[std::size_t(position)];
    // The old digest is the key of the entry to drop, so this comes before the record is
    // overwritten.
    if (!record.MD5.empty())
        m_byContent.remove(QByteArray::fromStdString(record.MD5), position);
    record.fileSize = size;
    record.MD5 = md5;
    indexContent(position, record);
}

void ScannedFileIndex::remove(std::vector<ScannedFile> &records, std::vector<int> positions)
{
    // The pass below has a single cursor and needs ascending, distinct positions: with {2, 2, 4}
    // it would stick on the second 2 and keep record 4.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty())
        return;
    // The kept records keep their keys: nothing is folded again.
    std::vector<ScannedFile> keptRecords;
    std::vector<Key> keptKeys;
    std::vector<int> keptFolders;
    keptRecords.reserve(records.size() - positions.size());
    keptKeys.reserve(keptRecords.capacity());
    keptFolders.reserve(keptRecords.capacity());
    auto next = positions.cbegin();
    // Removing {1, 3} from five records keeps 0, 2 and 4, which become 0, 1 and 2.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (next != positions.cend() && std::size_t(*next) == i) {
            ++next;
            continue;
        }
        keptRecords.push_back(std::move(records[i]));
        keptKeys.push_back(std::move(m_keys[i]));
        // Folder numbers stay valid because m_otherFolders is not shortened here; a folder left
        // without records stays listed until a rebuild.
        keptFolders.push_back(m_folderOf[i]);
    }
    records = std::move(keptRecords);
    m_keys = std::move(keptKeys);
    m_folderOf = std::move(keptFolders);

    // Positions have shifted, so the tables are filled again from the kept keys. Where the first
    // of several records with one path went, the next one now answers lookups.
    m_inFolder.clear();
    m_outside.clear();
    m_byContent.clear();
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const int position = int(i);
        const Key &key = m_keys[i];
        if (key.folder.isEmpty()) {
            if (!m_inFolder.contains(key.name))
                m_inFolder.insert(key.name, position);
        } else {
            const QString full = key.folder + QDir::separator() + key.name;
            if (!m_outside.contains(full))
                m_outside.insert(full, position);
        }
        indexContent(position, records[i]);
    }
    m_lastPath = records.empty() ? QString() : records.back().filePath;
}
