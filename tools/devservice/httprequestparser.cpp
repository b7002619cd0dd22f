/*
 * Turns the bytes at the front of a connection's input into one HttpRequest, or into an error
 * status and text. parse waits for the blank line that ends the head, then hands the first line to
 * parseRequestLine, the rest to parseHeaderLine, and calls settleBodyAndConnection last because
 * that needs the complete header list. The helpers record a problem through fail and return false,
 * which parse turns into Result::Error. No progress is kept between calls: after NeedMore the
 * caller appends bytes and parses again from the start.
 */
#include "httprequestparser.h"

#include <QUrl>

#include <cstring>

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // first.
    return c != 0 && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

} // namespace

HttpRequestParser::Result HttpRequestParser::fail(int status, const char *text)
{
    m_errorStatus = status;
    m_errorText = text;
    return Result::Error;
}

HttpRequestParser::Result HttpRequestParser::parse(QByteArray &buffer, HttpRequest &out)
{
    // Empty lines before a request are allowed (and ignored).
    while (buffer.startsWith("\r\n"))
        buffer.remove(0, 2);
    // Offset of the line end that closes the last header line, so the text before it splits
    // without an empty last line.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // The connection reads up to 1024 bytes beyond maxHeadBytes, which lets an endless head
        // reach this test instead of waiting forever.
        if (buffer.size() > maxHeadBytes)
            return fail(431, "Request header too large");
        return Result::NeedMore;
    }
    if (end > maxHeadBytes)
        return fail(431, "Request header too large");

    // Filled locally so that a head refused halfway leaves `out` untouched.
    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    if (lines.size() > maxHeaderCount + 1)
        return fail(431, "Too many header fields");
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        // Lines are split at the line feed and lose one carriage return; another one left inside
        // would end up in a header value.
        if (line.contains('\r') || line.contains('\0'))
            return fail(400, "Bad characters in request head");
        if (i == 0 ? !parseRequestLine(line, request) : !parseHeaderLine(line, request))
            return Result::Error;
    }
    if (!settleBodyAndConnection(request))
        return Result::Error;
    // The 4 covers the blank line's "\r\n\r\n". What stays in the buffer is the start of the body
    // or the next request.
    buffer.remove(0, end + 4);
    out = request;
    return Result::Complete;
}

bool HttpRequestParser::parseRequestLine(const QByteArray &line, HttpRequest &out)
{
    // split keeps empty parts, so two spaces in a row give four parts and are refused.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        fail(400, "Malformed request line");
        return false;
    }
    out.method = parts[0];
    out.target = parts[1];
    out.version = parts[2];
    if (out.version != "HTTP/1.1" && out.version != "HTTP/1.0") {
        fail(505, "HTTP version not supported");
        return false;
    }
    if (!out.target.startsWith('/')) {
        // Absolute form: only the path matters to this server. It is an
        // http or https address with a host, so its path is empty or starts
        // with "/"; "x:Login" would otherwise be routed as "Login".
        const QUrl url = QUrl::fromEncoded(out.target, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host().isEmpty()) {
            fail(400, "Malformed request target");
            return false;
        }
        out.path = url.path(QUrl::FullyDecoded).toUtf8();
    } else {
        // The query is cut off before decoding, so an encoded question mark stays in the path:
        // "/a%3Fb?x=1" becomes "/a?b".
        const qsizetype query = out.target.indexOf('?');
        out.path = QByteArray::fromPercentEncoding(query < 0 ? out.target : out.target.left(query));
    }
    if (out.path.isEmpty())
        out.path = "/";
    return true;
}

bool HttpRequestParser::parseHeaderLine(const QByteArray &line, HttpRequest &out)
{
    const qsizetype colon = line.indexOf(':');
    if (line.startsWith(' ') || line.startsWith('\t')) {
        fail(400, "Folded header lines are not accepted");
        return false;
    }
    // Covers a missing colon (-1) and an empty name (0). "Host : x" fails too, as a space is not a
    // token character.
    if (colon <= 0 || !isToken(line.left(colon))) {
        fail(400, "Malformed header line");
        return false;
    }
    out.headers.emplaceBack(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    return true;
}

bool HttpRequestParser::settleBodyAndConnection(HttpRequest &out)
{
    if (out.hasHeader("transfer-encoding")) {
        fail(411, "Send a Content-Length; chunked bodies are not accepted");
        return false;
    }
    QByteArray length;
    for (const auto &h : out.headers) {
        if (h.first != "content-length")
            continue;
        // Repeated fields pass if their text is identical; "5" and "05" conflict.
        if (!length.isNull() && h.second != length) {
            fail(400, "Conflicting Content-Length");
            return false;
        }
        length = h.second;
    }
    if (!length.isNull()) {
        // Eighteen digits always fit a qint64, so the conversion below cannot overflow. Signs and
        // inner spaces fail the digit check.
        bool ok = !length.isEmpty() && length.size() <= 18;
        for (char c : length)
            ok = ok && c >= '0' && c <= '9';
        if (!ok) {
            fail(400, "Bad Content-Length");
            return false;
        }
        out.contentLength = length.toLongLong();
    }
    const QByteArray connection = out.header("connection").toLower();
    if (out.version == "HTTP/1.0")
        out.keepAlive = connection.contains("keep-alive");
    else
        out.keepAlive = !connection.contains("close");
    return true;
}
