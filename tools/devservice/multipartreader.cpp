/*
 * Cuts a multipart body that arrives in pieces into parts and passes them to the handler. feed()
 * appends each piece to m_pending and repeats step() until more input is needed; step() is a state
 * machine that moves from the preamble to a delimiter, a part head and its data, then back to the
 * next delimiter or on to the epilogue. The handler is called from within feed(): partBegin, then
 * partData as often as needed, then partEnd. A true result from feed() only means "no error so
 * far", so the end must be checked with isComplete().
 */
#include "multipartreader.h"

// The line break counts as part of the delimiter, so it is not delivered as the last bytes of a
// part's data. The handler is held by reference and must outlive the reader.
MultipartReader::MultipartReader(const QByteArray &boundary, MultipartHandler &handler)
    : m_delimiter("\r\n--" + boundary)
    , m_handler(handler)
    // The first delimiter may open the body without a line break before it.
    , m_pending("\r\n")
{
}

// Returns false so that step() can return it directly, which also ends the loop in feed().
bool MultipartReader::fail(const char *text)
{
    m_state = State::Failed;
    m_error = text;
    m_pending.clear();
    return false;
}

bool MultipartReader::feed(const char *data, qint64 size)
{
    if (m_state == State::Failed)
        return false;
    // Bytes after the closing delimiter are accepted and ignored.
    if (m_state == State::Epilogue)
        return true;
    m_pending.append(data, size);
    // One piece may hold several whole parts, so steps are repeated until one needs more bytes.
    while (step()) {
    }
    return m_state != State::Failed;
}

// Handles what can be handled of m_pending; true when it should run again.
bool MultipartReader::step()
{
    switch (m_state) {
    case State::Preamble: {
        const qsizetype at = m_pending.indexOf(m_delimiter);
        if (at < 0) {
            // Keeps one byte less than a delimiter, as it may be cut between pieces. With boundary
            // "abc" the delimiter has 7 bytes, so 10 pending bytes shrink to the last 6.
            m_pending.remove(0, std::max<qsizetype>(0, m_pending.size() - m_delimiter.size() + 1));
            return false;
        }
        m_pending.remove(0, at + m_delimiter.size());
        m_state = State::AfterDelimiter;
        return true;
    }
    case State::AfterDelimiter:
        // Spaces may pad the delimiter line before its CRLF.
        while (m_pending.startsWith(' ') || m_pending.startsWith('\t'))
            m_pending.remove(0, 1);
        // Two bytes are needed to tell the closing "--" from a CRLF.
        if (m_pending.size() < 2)
            return false;
        if (m_pending.startsWith("--")) {
            m_state = State::Epilogue;
            m_pending.clear();
            return false;
        }
        if (!m_pending.startsWith("\r\n"))
            return fail("Malformed multipart delimiter");
        // The CRLF stays, so a part without headers ends in CRLF CRLF as well.
        m_state = State::PartHead;
        return true;
    case State::PartHead: {
        // The kept CRLF is at the front: for "\r\nA: b\r\n\r\n" `end` is 6, the header text is the
        // 4 bytes from 2, and 10 bytes are removed. Without headers `end` is 0.
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0) {
            // Checked while the end is still missing, so an endless head cannot grow m_pending
            // without limit; the check below covers a head that arrives complete.
            if (m_pending.size() > maxPartHeadBytes)
                return fail("Multipart part header too large");
            return false;
        }
        if (end > maxPartHeadBytes)
            return fail("Multipart part header too large");
        HttpHeaders headers;
        if (end > 2) {
            for (const QByteArray &line : m_pending.mid(2, end - 2).split('\n')) {
                // The last line has no CR, because `end` stops before it.
                const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
                const qsizetype colon = text.indexOf(':');
                // Refuses a line without a colon as well as one with an empty name.
                if (colon <= 0)
                    return fail("Malformed multipart part header");
                headers.emplaceBack(text.left(colon).trimmed().toLower(), text.mid(colon + 1).trimmed());
            }
        }
        m_pending.remove(0, end + 4);
        m_state = State::Data;
        m_handler.partBegin(headers);
        return true;
    }
    case State::Data: {
        const qsizetype at = m_pending.indexOf(m_delimiter);
        if (at >= 0) {
            // `at` may be 0, so an empty part still gets a partData call, with size 0. The pointer
            // leads into m_pending and is good only during the call.
            m_handler.partData(m_pending.constData(), at);
            m_handler.partEnd();
            m_pending.remove(0, at + m_delimiter.size());
            m_state = State::AfterDelimiter;
            return true;
        }
        // Keep a tail that could be the start of a delimiter split across pieces.
        const qsizetype safe = m_pending.size() - (m_delimiter.size() - 1);
        // With a 7-byte delimiter and 100 bytes pending, 94 go out and 6 stay.
        if (safe > 0) {
            m_handler.partData(m_pending.constData(), safe);
            m_pending.remove(0, safe);
        }
        return false;
    }
    case State::Epilogue:
    case State::Failed:
        return false;
    }
    return false;
}

QByteArray MultipartReader::boundaryFrom(const QByteArray &contentType)
{
    const QByteArray type = contentType.left(contentType.indexOf(';')).trimmed().toLower();
    if (type != "multipart/form-data")
        return {};
    // A missing or overlong boundary both give an empty result, which the caller must treat as a
    // refusal.
    const QByteArray boundary = parameter(contentType, "boundary");
    // A boundary is 1 to 70 characters long.
    return boundary.size() <= 70 ? boundary : QByteArray();
}

// Names are compared without regard to case and the first match wins; a missing parameter gives an
// empty value. For `form-data; name="a;b"` the name is a;b, as the semicolon inside quotes does
// not end it.
QByteArray MultipartReader::parameter(const QByteArray &headerValue, const QByteArray &name)
{
    // Walks "value; a=b; c=\"d;e\"" honouring quotes and backslash escapes.
    qsizetype i = headerValue.indexOf(';');
    while (i >= 0 && i < headerValue.size()) {
        ++i;
        while (i < headerValue.size() && (headerValue[i] == ' ' || headerValue[i] == '\t'))
            ++i;
        const qsizetype eq = headerValue.indexOf('=', i);
        if (eq < 0)
            return {};
        const QByteArray key = headerValue.mid(i, eq - i).trimmed().toLower();
        QByteArray value;
        i = eq + 1;
        if (i < headerValue.size() && headerValue[i] == '"') {
            for (++i; i < headerValue.size() && headerValue[i] != '"'; ++i) {
                if (headerValue[i] == '\\' && i + 1 < headerValue.size())
                    ++i;
                value += headerValue[i];
            }
            // Moves past the closing quote to the next semicolon; -1 ends the loop.
            i = headerValue.indexOf(';', i);
        } else {
            const qsizetype end = headerValue.indexOf(';', i);
            value = headerValue.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        if (key == name.toLower())
            return value;
    }
    return {};
}
