/*
 * Runs jobs against an HTTP service strictly one request at a time, blocking the caller until each
 * is done. Both public steps build their requests through request() and hand each reply to
 * finish(), which waits, collects the body and disposes of the reply. logIn() comes first, since
 * the token it stores is what later requests carry; process() then takes one file through upload,
 * polling and download. A failed request leaves its reason in m_error.
 */
#include "plainclient.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QThread>

PlainClient::PlainClient(const QString &baseUrl, int pollMs)
    : m_baseUrl(baseUrl)
    , m_pollMs(pollMs)
{
}

QNetworkRequest PlainClient::request(const QString &path) const
{
    QNetworkRequest request(QUrl(m_baseUrl + path));
    // Empty until logIn() has succeeded once, so the first login goes out without the header.
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token);
    return request;
}

bool PlainClient::finish(QNetworkReply *reply, QByteArray &body)
{
    // A reply that has already finished will not emit the signal again, and the loop would then
    // wait forever.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer, as when the connection is refused, the attribute is invalid and
    // status is 0, which fails the range test too.
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!ok)
        m_error = QStringLiteral("%1 %2: %3").arg(status).arg(reply->url().path(), reply->errorString());
    reply->deleteLater();
    return ok;
}

bool PlainClient::logIn(const QString &email, const QString &password)
{
    QNetworkRequest login = request(QStringLiteral("/Login"));
    login.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                      {QStringLiteral("password"), password}})
                                .toJson(QJsonDocument::Compact);
    QByteArray body;
    if (!finish(m_network.post(login, json), body))
        return false;
    m_token = QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString().toUtf8();
    return !m_token.isEmpty();
}

bool PlainClient::process(const QString &source, const QString &target, int presetId)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto textPart = [multipart](const QByteArray &name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
        part.setBody(value);
        multipart->append(part);
    };
    // The multipart owns the file because setBodyDevice() doesn't take ownership; deleting the
    // multipart on the early return below frees both.
    auto *file = new QFile(source, multipart);
    if (!file->open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + source;
        delete multipart;
        return false;
    }
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"file\"; filename=\"" + QFileInfo(source).fileName().toUtf8() + "\"");
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/wav"));
    filePart.setBodyDevice(file);
    multipart->append(filePart);
    textPart("presetId", QByteArray::number(presetId));
    textPart("acceptAnyway", "true");
    QNetworkReply *upload = m_network.post(request(QStringLiteral("/Jobs")), multipart);
    // The body is read while the upload runs, so it must live as long as the reply; finish() then
    // releases reply, multipart and file together through deleteLater().
    multipart->setParent(upload);
    QByteArray body;
    if (!finish(upload, body))
        return false;
    const int id = QJsonDocument::fromJson(body).object().value(QStringLiteral("id")).toInt();
    const QString job = QStringLiteral("/Jobs/%1").arg(id);

    for (;;) {
        if (!finish(m_network.get(request(job)), body))
            return false;
        const int status = QJsonDocument::fromJson(body).object().value(QStringLiteral("status")).toInt();
        if (status == 8)
            break;
        // 3 to 7 keep the loop polling and 8 has left it above; anything else, such as 2, 9 or the
        // 0 read from an answer without a status, ends the job as failed.
        if (status < 3 || status > 7) {
            m_error = QStringLiteral("job %1 ended in status %2").arg(id).arg(status);
            return false;
        }
        // Sleeps only after an unfinished answer, so a job already at 8 on the first poll costs no
        // wait.
        QThread::msleep(static_cast<unsigned long>(m_pollMs));
    }

    if (!finish(m_network.get(request(job + QStringLiteral("/Result"))), body))
        return false;
    QFile result(target);
    if (!result.open(QIODevice::WriteOnly) || result.write(body) != body.size()) {
        m_error = QStringLiteral("cannot write ") + target;
        return false;
    }
    return true;
}
