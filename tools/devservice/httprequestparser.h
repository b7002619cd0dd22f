#pragma once

#include "httprequest.h"

// Reads a request head from the front of a connection's input buffer. Sizes
// are bounded so that a client sending endless headers costs little memory.
class HttpRequestParser
{
public:
    static constexpr int maxHeadBytes = 32 * 1024;
    static constexpr int maxHeaderCount = 100;

    enum class Result { NeedMore, Complete, Error };

    // On Complete the head is removed from `buffer` and stored in `out`.
    Result parse(QByteArray &buffer, HttpRequest &out);
    int errorStatus() const { return m_errorStatus; }
    const QByteArray &errorText() const { return m_errorText; }

private:
    Result fail(int status, const char *text);
    bool parseRequestLine(const QByteArray &line, HttpRequest &out);
    bool parseHeaderLine(const QByteArray &line, HttpRequest &out);
    bool settleBodyAndConnection(HttpRequest &out);

    int m_errorStatus = 0;
    QByteArray m_errorText;
};
