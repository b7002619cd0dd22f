#pragma once

#include "httprequest.h"

#include <QJsonObject>
#include <QString>

// One reply: a status, headers and a body that is either held in memory
// (JSON, errors) or streamed from a file (audio results).
struct HttpResponse
{
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    QString filePath;
    bool close = false;      // close the connection after this reply
    bool hang = false;       // fault: send nothing, keep the connection open
    bool reset = false;      // fault: send nothing, close the connection
    qint64 dropAfter = -1;   // fault: cut the connection after this many body bytes
    qint64 rate = 0;         // fault: body bytes per second, 0 = as fast as possible

    static HttpResponse json(int status, const QJsonObject &object);
    static HttpResponse error(int status, const QString &message);
    static QByteArray reasonPhrase(int status);

    HttpResponse &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.emplaceBack(name, value);
        return *this;
    }
    // Replaces every header of that name (compared without case) by one.
    void replaceHeader(const QByteArray &name, const QByteArray &value);
    // Status line and headers, with Content-Length and Connection filled in.
    QByteArray head(qint64 contentLength, bool keepAlive) const;
};
