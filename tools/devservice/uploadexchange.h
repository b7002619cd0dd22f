#pragma once

#include "httpexchange.h"
#include "multipartreader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <memory>

class QTemporaryFile;
struct ServiceState;

// POST /Jobs: the multipart body is read as it arrives, the file part going
// straight to a spool file on disk; at the end the upload becomes a job or
// is refused (and the spool file removed).
class UploadExchange final : public HttpExchange, private MultipartHandler
{
public:
    UploadExchange(ServiceState &state, int accountId, const QByteArray &boundary, QJsonObject &record);
    ~UploadExchange() override;
    UploadExchange(const UploadExchange &) = delete;
    UploadExchange &operator=(const UploadExchange &) = delete;

    void consume(const char *data, qint64 size) override;
    HttpResponse finish() override;

private:
    static constexpr int maxFieldBytes = 1024;

    void partBegin(const HttpHeaders &headers) override;
    void partData(const char *data, qint64 size) override;
    void partEnd() override;
    HttpResponse refuse(int status, const QString &message);

    ServiceState &m_state;
    int m_accountId;
    QJsonObject &m_record;
    MultipartReader m_reader;
    std::unique_ptr<QTemporaryFile> m_spool;
    QString m_spoolPath;
    QString m_fileName;
    int m_fileParts = 0;
    bool m_writeFailed = false;
    QString m_writeError; // the file system's words for the first failure
    bool m_inFilePart = false;
    QByteArray m_fieldName;
    QByteArray m_fieldValue;
    QMap<QByteArray, QByteArray> m_fields;
    QJsonArray m_parts;
    qint64 m_partSize = 0;
};
