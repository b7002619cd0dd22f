#include "service/downloadsink.h"

#include "service/servicelog.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {
constexpr qint64 chunkSize = 256 * 1024;
constexpr int nameAttempts = 16;
}

DownloadSink::DownloadSink(const QString &targetPath)
    : m_target(targetPath)
{
}

DownloadSink::~DownloadSink()
{
    discard();
}

bool DownloadSink::open()
{
    if (m_target.isEmpty()) {
        m_error = QStringLiteral("Cannot open file for writing");
        return false;
    }
    // Hidden and without an audio extension, so that a folder scan never
    // takes the unfinished file for a new input. A part file of the same
    // name is what an interrupted run left; it goes first (a link there is
    // removed, never followed), and the new one is made fresh.
    const QFileInfo info(m_target);
    m_file.setFileName(QStringLiteral("%1/.%2.brivasto.part").arg(info.absolutePath(), info.fileName()));
    if (QFileInfo(m_file.fileName()).isSymLink() || QFileInfo::exists(m_file.fileName()))
        QFile::remove(m_file.fileName());
    if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return true;
    qCWarning(lcService) << "Cannot create a temporary file beside" << m_target << m_file.errorString();
    m_file.setFileName(QString());
    m_error = QStringLiteral("Cannot open file for writing");
    return false;
}

bool DownloadSink::drain(QIODevice *source)
{
    if (failed() || !m_file.isOpen())
        return false;
    while (source->bytesAvailable() > 0) {
        const QByteArray chunk = source->read(chunkSize);
        if (chunk.isEmpty())
            break;
        // A write that fills the disk is cut short without an error; the
        // next one for the rest then fails with the system's reason.
        for (qint64 at = 0; at < chunk.size();) {
            const qint64 written = m_file.write(chunk.constData() + at, chunk.size() - at);
            if (written <= 0) {
                m_error = QStringLiteral("Cannot write file: ") + m_file.errorString();
                qCWarning(lcService) << "Writing" << m_file.fileName() << "failed:" << m_file.errorString();
                discard();
                return false;
            }
            at += written;
        }
        m_written += chunk.size();
    }
    return true;
}

bool DownloadSink::finishWriting()
{
    if (failed() || m_file.fileName().isEmpty())
        return false;
    if (!m_file.isOpen())
        return true;
    // A full disk often shows only when the buffered tail is flushed.
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("Cannot write file: ") + m_file.errorString();
        discard();
        return false;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("Cannot write file: ") + m_file.errorString();
        discard();
        return false;
    }
    return true;
}

QByteArray DownloadSink::head(int bytes) const
{
    QFile part(m_file.fileName());
    if (m_file.fileName().isEmpty() || !part.open(QIODevice::ReadOnly))
        return QByteArray();
    return part.read(bytes);
}

QString DownloadSink::commit(bool overwrite, bool renameIfExists)
{
    if (!finishWriting())
        return QString();

    if (overwrite)
        return moveInPlace(m_target, true) ? QDir::toNativeSeparators(m_target) : QString();

    // Someone may create the chosen name between the check and the rename;
    // the rename never replaces a file, so try the next free name then.
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        QString finalPath = m_target;
        if (QFileInfo::exists(m_target)) {
            if (!renameIfExists) {
                m_error = QStringLiteral("File already exists");
                discard();
                return QString();
            }
            finalPath = ywutil::uniqueFileName(m_target);
            if (finalPath.isEmpty()) {
                m_error = QStringLiteral("No free file name left for ") + m_target;
                discard();
                return QString();
            }
        }
        if (moveInPlace(finalPath, false))
            return QDir::toNativeSeparators(finalPath);
        if (!QFileInfo::exists(finalPath))
            break;
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("Cannot rename the downloaded file to ") + m_target;
    discard();
    return QString();
}

bool DownloadSink::moveInPlace(const QString &finalPath, bool overwrite)
{
    if (!overwrite) {
        // QFile::rename refuses an existing target.
        if (QFile::rename(m_file.fileName(), finalPath)) {
            m_committed = true;
            return true;
        }
        return false;
    }
    // std::filesystem::rename replaces an existing file atomically, so the
    // old result stays intact until the new one is complete.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(m_file.fileName().toStdU16String()),
                            std::filesystem::path(finalPath.toStdU16String()), ec);
    if (ec) {
        m_error = QStringLiteral("Cannot replace file: ") + QString::fromStdString(ec.message());
        return false;
    }
    m_committed = true;
    return true;
}

void DownloadSink::discard()
{
    if (m_committed || m_file.fileName().isEmpty())
        return;
    if (m_file.isOpen())
        m_file.close();
    if (QFile::exists(m_file.fileName()) && !QFile::remove(m_file.fileName()))
        qCWarning(lcService) << "Cannot remove temporary file" << m_file.fileName();
    m_file.setFileName(QString());
}
