#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>; // names in lower case

// The head of one request, as read from the connection.
struct HttpRequest
{
    QByteArray method;
    QByteArray target;  // as sent, e.g. "/Jobs/12?x=1"
    QByteArray path;    // percent-decoded, without the query
    QByteArray version; // "HTTP/1.1" or "HTTP/1.0"
    HttpHeaders headers;
    qint64 contentLength = 0;
    bool keepAlive = true;

    QByteArray header(const QByteArray &lowerName) const
    {
        for (const auto &h : headers) {
            if (h.first == lowerName)
                return h.second;
        }
        return {};
    }
    bool hasHeader(const QByteArray &lowerName) const
    {
        for (const auto &h : headers) {
            if (h.first == lowerName)
                return true;
        }
        return false;
    }
};
