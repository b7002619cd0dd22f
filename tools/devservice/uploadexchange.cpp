#include "uploadexchange.h"

#include "audiofile.h"
#include "devlog.h"
#include "presetcatalog.h"
#include "servicestate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

UploadExchange::UploadExchange(ServiceState &state, int accountId, const QByteArray &boundary, QJsonObject &record)
    : m_state(state)
    , m_accountId(accountId)
    , m_record(record)
    , m_reader(boundary, *this)
{
}

UploadExchange::~UploadExchange()
{
    // Closes the file before it is removed. The path is empty when nothing was spooled or a job
    // has taken the file over.
    m_spool.reset();
    if (!m_spoolPath.isEmpty())
        QFile::remove(m_spoolPath);
}

void UploadExchange::consume(const char *data, qint64 size)
{
    m_reader.feed(data, size);
}

void UploadExchange::partBegin(const HttpHeaders &headers)
{
    QByteArray disposition, contentType;
    for (const auto &h : headers) {
        if (h.first == "content-disposition")
            disposition = h.second;
        else if (h.first == "content-type")
            contentType = h.second;
    }
    const QByteArray name = MultipartReader::parameter(disposition, "name");
    const QByteArray filename = MultipartReader::parameter(disposition, "filename");
    m_parts.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                               {QStringLiteral("filename"), QString::fromUtf8(filename)},
                               {QStringLiteral("disposition"), QString::fromUtf8(disposition)},
                               {QStringLiteral("contentType"), QString::fromUtf8(contentType)}});
    m_partSize = 0;
    m_inFilePart = name == "file";
    m_fieldName = name;
    m_fieldValue.clear();
    if (!m_inFilePart)
        return;
    if (++m_fileParts > 1)
        return; // refused at the end; the extra data goes nowhere
    m_fileName = QString::fromUtf8(filename);
    m_spool = std::make_unique<QTemporaryFile>(QDir(m_state.incomingDir).filePath(QStringLiteral("upload-XXXXXX.part")));
    m_spool->setAutoRemove(false);
    if (!m_spool->open()) {
        qCWarning(lcDevService).noquote() << "cannot create spool file:" << m_spool->errorString();
        m_writeFailed = true;
        m_writeError = m_spool->errorString();
        m_spool.reset();
        return;
    }
    m_spoolPath = m_spool->fileName();
}

void UploadExchange::partData(const char *data, qint64 size)
{
    m_partSize += size;
    if (!m_inFilePart) {
        if (m_fieldValue.size() + size <= maxFieldBytes)
            m_fieldValue.append(data, size);
        return;
    }
    if (m_fileParts != 1 || !m_spool || m_writeFailed)
        return;
    if (m_spool->write(data, size) != size) {
        qCWarning(lcDevService).noquote() << "cannot write spool file:" << m_spool->errorString();
        m_writeFailed = true;
        m_writeError = m_spool->errorString();
    }
}

void UploadExchange::partEnd()
{
    QJsonObject part = m_parts.last().toObject();
    part.insert(QStringLiteral("size"), double(m_partSize));
    m_parts.replace(m_parts.size() - 1, part);
    if (m_inFilePart) {
        if (m_fileParts == 1 && m_spool) {
            if (!m_spool->flush() && !m_writeFailed) {
                m_writeFailed = true;
                m_writeError = m_spool->errorString();
            }
            m_spool->close();
        }
        return;
    }
    if (m_partSize <= maxFieldBytes && !m_fields.contains(m_fieldName))
        m_fields.insert(m_fieldName, m_fieldValue);
}

HttpResponse UploadExchange::refuse(int status, const QString &message)
{
    qCInfo(lcDevService).noquote() << "upload refused:" << message;
    return HttpResponse::error(status, message);
}

HttpResponse UploadExchange::finish()
{
    m_record.insert(QStringLiteral("parts"), m_parts);
    if (m_reader.hasFailed())
        return refuse(400, QStringLiteral("Malformed multipart body: %1").arg(QString::fromLatin1(m_reader.error())));
    if (!m_reader.isComplete())
        return refuse(400, QStringLiteral("Incomplete multipart body"));
    if (m_writeFailed)
        return refuse(507, QStringLiteral("The upload cannot be stored: %1").arg(m_writeError));
    if (m_fileParts == 0)
        return refuse(400, QStringLiteral("Missing file part"));
    if (m_fileParts > 1)
        return refuse(400, QStringLiteral("Only one file per job"));

    bool ok = false;
    const int presetId = m_fields.value("presetId").trimmed().toInt(&ok);
    if (!ok)
        return refuse(400, QStringLiteral("Missing or invalid presetId"));
    const Preset *preset = PresetCatalog::find(presetId);
    if (!preset)
        return refuse(400, QStringLiteral("Unknown preset %1").arg(presetId));

    const AudioProbe probe = AudioFile::probe(m_spoolPath);
    if (!probe.ok)
        return refuse(415, QStringLiteral("Unsupported audio format"));

    const QByteArray acceptAnyway = m_fields.value("acceptAnyway").trimmed().toLower();
    const bool accept = acceptAnyway == "true" || acceptAnyway == "1";
    const Account *account = m_state.accounts.byId(m_accountId);
    const int cost = JobStore::costFor(probe.durationSeconds);
    if (!accept && (!account || account->credit < cost))
        return refuse(402, QStringLiteral("Insufficient credit: the job costs %1").arg(cost));

    JobStore::StoreFailure failure;
    const QString name = m_fileName.isEmpty() ? QStringLiteral("upload") : m_fileName;
    const Job *job = m_state.jobs->create(m_accountId, *preset, name, m_spoolPath, probe, failure);
    if (!job) {
        qCWarning(lcDevService).noquote() << "cannot store the upload:" << failure.reason;
        return refuse(failure.status, QStringLiteral("The upload cannot be stored: %1").arg(failure.reason));
    }
    m_spoolPath.clear(); // the job owns the file now
    qCInfo(lcDevService).noquote() << "job" << job->id << "accepted:" << preset->name
                                   << QStringLiteral("%1 s, cost %2").arg(probe.durationSeconds, 0, 'f', 2).arg(job->cost);
    return HttpResponse::json(201, m_state.jobs->toJson(*job))
        .withHeader("Location", "/Jobs/" + QByteArray::number(job->id));
}
