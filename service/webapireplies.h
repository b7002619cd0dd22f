#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

// Reads the bodies of the service's JSON replies. Pure functions of the
// bytes received: no network, no shared state. Each returns true with its
// result filled in, or false with `error` set to the text WebAPI reports as
// lastError (and the result left as it was).
namespace webapireplies {

// The body as a JSON object; "Error parsing response" for anything else.
bool parseObject(const QByteArray &body, QJsonObject &out, QString &error);

// POST /Login: the "token" member; one that is not a string gives an empty
// token (still a success).
bool parseLogin(const QByteArray &body, QString &token, QString &error);

// GET /AudioPresets: every object of the "presets" array as "<id>: <name>",
// in order; other array elements are skipped.
bool parsePresets(const QByteArray &body, std::vector<std::string> &presets, QString &error);

// POST /Jobs: the new job's "id" (QJsonValue::toInt, so a non-integer gives 0).
bool parseSubmission(const QByteArray &body, qint32 &jobId, QString &error);

} // namespace webapireplies
