#pragma once

#include "httpresponse.h"

#include <functional>

// What the server does with one request once its head has been read: it is
// given the body piece by piece and then asked for the reply.
class HttpExchange
{
public:
    virtual ~HttpExchange() = default;

    virtual void consume(const char *data, qint64 size) = 0;
    virtual HttpResponse finish() = 0;

    // Reply at once without reading the body (the connection closes after it).
    bool skipBody = false;
    // Fault settings: cut the connection after this many body bytes; read the
    // body at this many bytes per second; cut or slow the reply body.
    qint64 dropBodyAfter = -1;
    qint64 bodyRate = 0;
    qint64 replyDropAfter = -1;
    qint64 replyRate = 0;
    // Fault setting: send the reply with this Content-Type instead.
    QByteArray replyContentType;
};

// Ignores the body and gives a reply fixed in advance.
class FixedExchange final : public HttpExchange
{
public:
    explicit FixedExchange(HttpResponse response) : m_response(std::move(response)) {}
    void consume(const char *, qint64) override {}
    HttpResponse finish() override { return m_response; }

private:
    HttpResponse m_response;
};

// Collects a small body in memory and hands it to a handler at the end.
class BufferedExchange final : public HttpExchange
{
public:
    using Handler = std::function<HttpResponse(const QByteArray &body)>;
    explicit BufferedExchange(Handler handler) : m_handler(std::move(handler)) {}
    void consume(const char *data, qint64 size) override { m_body.append(data, size); }
    HttpResponse finish() override { return m_handler(m_body); }

private:
    Handler m_handler;
    QByteArray m_body;
};
