/*
 * Counts destinations under a normalized key, so that add, remove and contains treat two spellings
 * of one path as the same.
 */
#include "queue/destinationindex.h"

#include <QDir>

QString DestinationIndex::keyFor(const QString &path)
{
    // Folded one code point at a time, as a case-insensitive comparison of
    // two paths folds them, so that both always agree.
    QList<uint> codePoints = QDir::toNativeSeparators(path).toUcs4();
    for (uint &c : codePoints)
        c = QChar::toCaseFolded(char32_t(c));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}

void DestinationIndex::add(const std::string &path)
{
    if (path.empty())
        return;
    // The key is built before locking, so the mutex covers just the hash access.
    const QString key = keyFor(QString::fromStdString(path));
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[key];
}

void DestinationIndex::remove(const std::string &path)
{
    if (path.empty())
        return;
    const QString key = keyFor(QString::fromStdString(path));
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_counts.find(key);
    if (found == m_counts.end())
        return;
    // Two files sharing a path count 2: after one remove contains still finds it, after the second
    // the key is gone.
    if (--found.value() <= 0)
        m_counts.erase(found);
}

bool DestinationIndex::contains(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QString key = keyFor(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts.contains(key);
}
