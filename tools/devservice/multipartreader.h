#pragma once

#include "httprequest.h"

// Receives the parts of a multipart body as the reader finds them.
class MultipartHandler
{
public:
    virtual ~MultipartHandler() = default;
    virtual void partBegin(const HttpHeaders &headers) = 0;
    virtual void partData(const char *data, qint64 size) = 0;
    virtual void partEnd() = 0;
};

// Incremental multipart/form-data reader: the body may arrive in pieces of
// any size, and only a few dozen bytes beyond the current piece are kept, so a
// file part of any length passes straight through to the handler.
class MultipartReader
{
public:
    static constexpr int maxPartHeadBytes = 16 * 1024;

    MultipartReader(const QByteArray &boundary, MultipartHandler &handler);

    // Returns false once the body is found malformed; later calls do nothing.
    bool feed(const char *data, qint64 size);
    bool isComplete() const { return m_state == State::Epilogue; }
    bool hasFailed() const { return m_state == State::Failed; }
    const QByteArray &error() const { return m_error; }

    // The boundary parameter of a multipart Content-Type, or empty.
    static QByteArray boundaryFrom(const QByteArray &contentType);
    // A parameter of a header value such as Content-Disposition, unquoted.
    static QByteArray parameter(const QByteArray &headerValue, const QByteArray &name);

private:
    enum class State { Preamble, AfterDelimiter, PartHead, Data, Epilogue, Failed };

    bool step();
    bool fail(const char *text);

    QByteArray m_delimiter; // CRLF "--" boundary
    MultipartHandler &m_handler;
    State m_state = State::Preamble;
    QByteArray m_pending;
    QByteArray m_error;
};
