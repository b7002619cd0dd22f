/*
 * Assembles request headers and bodies from plain values; the only shared state read is the TLS
 * configuration in servicestate. jsonRequest starts from baseRequest, so both carry the same TLS
 * and redirect settings, and authorise adds the token to a request that already exists. For an
 * upload, extensionOf gives the lower-case text that contentTypeFor compares with, and the type
 * found there goes into uploadBody.
 */
#include "service/webapirequests.h"

#include "service/servicestate.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace webapirequests {

QNetworkRequest baseRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    const QSslConfiguration tls = servicestate::sharedTlsConfig();
    // With a null configuration the request keeps Qt's default TLS settings.
    if (!tls.isNull())
        request.setSslConfiguration(tls);
    // Has to be set explicitly, as Qt 6 follows redirects by default; this way a 302 comes back as
    // the reply itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QNetworkRequest jsonRequest(const QUrl &url)
{
    QNetworkRequest request = baseRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

void authorise(QNetworkRequest &request, const QString &token)
{
    // setRawHeader overwrites, so authorising a request twice leaves one header with the later
    // token.
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
}

bool isAudioContentType(const QByteArray &contentType)
{
    // Parameters and case are dropped: "Audio/MPEG; x=1" becomes "audio/mpeg". Splitting an empty
    // value still gives one empty element, so constFirst is valid here.
    const QByteArray type = contentType.split(';').constFirst().trimmed().toLower();
    return type.isEmpty() || type.startsWith("audio/") || type == "application/octet-stream"
           || type == "application/ogg";
}

QByteArray loginBody(const QString &email, const QString &password)
{
    QJsonObject body;
    body.insert(QLatin1String("email"), email);
    body.insert(QLatin1String("password"), password);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QString extensionOf(const QString &path)
{
    // The last dot may sit in a folder name: "/a.b/take" gives "b/take", which contentTypeFor does
    // not know.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

QByteArray contentTypeFor(const QString &extension)
{
    if (extension == QLatin1String("wav"))
        return QByteArrayLiteral("audio/wav");
    if (extension == QLatin1String("mp3"))
        return QByteArrayLiteral("audio/mpeg");
    return QByteArray();
}

QByteArray fileDisposition(const QString &fileName)
{
    QByteArray name = fileName.toUtf8();
    // For example, a"b.wav is sent as a%22b.wav. A "%" already in the name stays as it is.
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return QByteArrayLiteral("form-data; name=\"file\"; filename=\"") + name + '"';
}

std::unique_ptr<QHttpMultiPart> uploadBody(QFile *file, const QString &fileName, const QByteArray &contentType,
                                           qint32 presetId, bool acceptAnyway)
{
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);

    QHttpPart filePart;
    filePart.setRawHeader(QByteArrayLiteral("Content-Disposition"), fileDisposition(fileName));
    filePart.setRawHeader(QByteArrayLiteral("Content-Type"), contentType);
    // The part stores only the pointer and does not own the file. The returned multipart object
    // must live until the reply has finished too, because Qt does not take ownership of it when
    // posting.
    filePart.setBodyDevice(file);
    body->append(filePart);

    QHttpPart presetPart;
    presetPart.setRawHeader(QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("form-data; name=\"presetId\""));
    presetPart.setBody(QByteArray::number(presetId));
    body->append(presetPart);

    QHttpPart acceptPart;
    acceptPart.setRawHeader(QByteArrayLiteral("Content-Disposition"),
                            QByteArrayLiteral("form-data; name=\"acceptAnyway\""));
    acceptPart.setBody(acceptAnyway ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    body->append(acceptPart);
    return body;
}

} // namespace webapirequests
