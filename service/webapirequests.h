#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <memory>

class QFile;
class QHttpMultiPart;
class QUrl;

// Builds the requests WebAPI sends: headers, the log-in body and the
// multipart upload body. No network traffic happens here.
namespace webapirequests {

// A request carrying the shared TLS settings. Redirects are not followed:
// Qt would resend the Authorization header to wherever a redirect points.
QNetworkRequest baseRequest(const QUrl &url);
// Same, with Content-Type "application/json".
QNetworkRequest jsonRequest(const QUrl &url);
// Adds "Authorization: Bearer <token>"; an empty token still sends "Bearer ".
void authorise(QNetworkRequest &request, const QString &token);

// A result's Content-Type the client takes for audio: audio/*,
// application/octet-stream, application/ogg, or none at all. Anything else
// (application/json, text/html, ...) is the service saying something else.
bool isAudioContentType(const QByteArray &contentType);

// {"email": ..., "password": ...} in QJsonDocument's indented form.
QByteArray loginBody(const QString &email, const QString &password);

// Extension (text after the last ".", the whole path when there is none),
// lower-cased, mapped to the upload content type; empty when unsupported.
QString extensionOf(const QString &path);
QByteArray contentTypeFor(const QString &extension);

// The three form-data parts of a job submission, in order: the file
// (streamed from the open device, never read into memory), presetId and
// acceptAnyway. The caller keeps the file open until the reply is finished.
std::unique_ptr<QHttpMultiPart> uploadBody(QFile *file, const QString &fileName, const QByteArray &contentType,
                                           qint32 presetId, bool acceptAnyway);

// The Content-Disposition value of the file part. Quotation marks and line
// breaks in the name are percent-encoded, as browsers do, so that a file
// name can never end the header or add one.
QByteArray fileDisposition(const QString &fileName);

} // namespace webapirequests
