/*
 * Builds JSON and error replies and writes the head that precedes a reply body on the wire. error
 * goes through json, so both give the same Content-Type and a compact body. The head is made last,
 * once the connection knows the body size and whether it will stay open.
 */
#include "httpresponse.h"

#include <QJsonDocument>

HttpResponse HttpResponse::json(int status, const QJsonObject &object)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    response.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    return response;
}

HttpResponse HttpResponse::error(int status, const QString &message)
{
    // The status is repeated in the body, for example {"error":"...","status":404}.
    return json(status, {{QStringLiteral("status"), status}, {QStringLiteral("error"), message}});
}

QByteArray HttpResponse::reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    // A status missing from this table still gets a well-formed status line, such as "HTTP/1.1 418
    // Status".
    default: return "Status";
    }
}

void HttpResponse::replaceHeader(const QByteArray &name, const QByteArray &value)
{
    // Names added through withHeader keep their case, hence the comparison without case.
    headers.removeIf([&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.emplaceBack(name, value);
}

// The length is passed in because the body may come from a file. A drop fault still announces the
// full size, which lets the client notice that the body was cut short. `headers` must not hold
// Content-Length or Connection, or they would be sent twice.
QByteArray HttpResponse::head(qint64 contentLength, bool keepAlive) const
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        text += h.first + ": " + h.second + "\r\n";
    text += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    text += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    text += "Server: brivasto-devservice\r\n\r\n";
    return text;
}
