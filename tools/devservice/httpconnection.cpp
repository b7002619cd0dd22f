#include "httpconnection.h"

#include "devlog.h"
#include "httpexchange.h"
#include "requestrouter.h"

#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {

constexpr qint64 chunkBytes = 256 * 1024;
constexpr qint64 maxPendingOutput = 1024 * 1024;
constexpr int idleTimeoutMs = 120 * 1000;
constexpr int rateTickMs = 20;
constexpr int lingerMs = 2000;

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, RequestRouter &router, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_router(router)
{
    m_socket->setParent(this);
    // Bounds what Qt buffers for us while a reply is being sent or a slow
    // fault holds the body back; the client then waits on TCP flow control.
    m_socket->setReadBufferSize(chunkBytes * 4);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::pumpReply);
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::pumpReply);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finishConnection);

    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::Hanging)
            closeNow();
    });
    m_idleTimer.start();
    m_rateTimer.setSingleShot(true);
    m_rateTimer.setInterval(rateTickMs);
    connect(&m_rateTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Body)
            readInput();
        else if (m_phase == Phase::Reply)
            pumpReply();
    });
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
}

void HttpConnection::touch()
{
    if (m_phase != Phase::Hanging)
        m_idleTimer.start();
}

qint64 HttpConnection::pendingOutput() const
{
    qint64 pending = m_socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

// Bytes a throttled transfer may move now: `rate` per second since it began.
qint64 HttpConnection::budget(qint64 rate, qint64 spent) const
{
    if (rate <= 0)
        return std::numeric_limits<qint64>::max();
    return std::max<qint64>(0, rate * m_rateClock.elapsed() / 1000 - spent);
}

void HttpConnection::readInput()
{
    // A fast sender could keep this loop busy for good; after a few
    // megabytes the other connections get their turn.
    for (int round = 0;; ++round) {
        if (round == 16) {
            QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
            return;
        }
        switch (m_phase) {
        case Phase::Head:
            if (!readHead())
                return;
            break;
        case Phase::Body:
            if (!readBody())
                return;
            break;
        case Phase::Hanging:
            // Nothing is answered any more, but reading notices a client that leaves.
            m_socket->readAll();
            m_input.clear();
            return;
        case Phase::Reply:
        case Phase::Closed:
            return;
        }
    }
}

bool HttpConnection::readHead()
{
    const qint64 room = HttpRequestParser::maxHeadBytes + 1024 - m_input.size();
    if (room > 0 && m_socket->bytesAvailable() > 0) {
        m_input += m_socket->read(room);
        touch();
    }
    if (m_input.isEmpty())
        return false;
    switch (m_parser.parse(m_input, m_request)) {
    case HttpRequestParser::Result::NeedMore:
        return m_socket->bytesAvailable() > 0 && m_input.size() < HttpRequestParser::maxHeadBytes + 1024;
    case HttpRequestParser::Result::Error:
        rejectHead(m_parser.errorStatus(), m_parser.errorText());
        return false;
    case HttpRequestParser::Result::Complete:
        startRequest();
        return true;
    }
    return false;
}

void HttpConnection::rejectHead(int status, const QByteArray &text)
{
    m_request = HttpRequest();
    m_request.method = "-";
    m_request.target = "-";
    m_input.clear();
    HttpResponse response = HttpResponse::error(status, QString::fromLatin1(text));
    response.close = true;
    m_requestClock.start();
    startReply(response);
}

void HttpConnection::startRequest()
{
    m_requestClock.start();
    m_bodyReceived = 0;
    m_exchange = m_router.begin(m_request);
    if (m_exchange->skipBody) {
        HttpResponse response = m_exchange->finish();
        response.close = true;
        m_exchange.reset();
        startReply(response);
        return;
    }
    if (m_request.contentLength > 0 && m_request.header("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_phase = Phase::Body;
    m_rateClock.start();
}

bool HttpConnection::readBody()
{
    const qint64 remaining = m_request.contentLength - m_bodyReceived;
    if (remaining > 0) {
        const qint64 allowed = std::min({remaining, chunkBytes, budget(m_exchange->bodyRate, m_bodyReceived)});
        if (allowed == 0) {
            m_rateTimer.start();
            return false;
        }
        if (!m_input.isEmpty()) {
            const qint64 n = std::min<qint64>(allowed, m_input.size());
            const QByteArray piece = m_input.left(n);
            m_input.remove(0, n);
            feedBody(piece.constData(), n);
        } else {
            const QByteArray piece = m_socket->read(allowed);
            if (piece.isEmpty())
                return false;
            touch();
            feedBody(piece.constData(), piece.size());
        }
        if (m_phase != Phase::Body)
            return false;
        if (m_request.contentLength > m_bodyReceived)
            return true;
    }
    HttpResponse response = m_exchange->finish();
    if (response.dropAfter < 0)
        response.dropAfter = m_exchange->replyDropAfter;
    if (response.rate <= 0)
        response.rate = m_exchange->replyRate;
    if (!m_exchange->replyContentType.isEmpty())
        response.replaceHeader("Content-Type", m_exchange->replyContentType);
    m_exchange.reset();
    startReply(response);
    return true;
}

void HttpConnection::feedBody(const char *data, qint64 size)
{
    const qint64 dropAt = m_exchange->dropBodyAfter;
    if (dropAt >= 0 && m_bodyReceived + size >= dropAt) {
        m_exchange->consume(data, dropAt - m_bodyReceived);
        qCInfo(lcDevService).noquote() << m_request.method << m_request.target << "-> connection dropped after"
                                       << dropAt << "body bytes (fault)";
        closeSoon();
        return;
    }
    m_exchange->consume(data, size);
    m_bodyReceived += size;
}

void HttpConnection::startReply(HttpResponse response)
{
    m_response = std::move(response);
    m_replySent = 0;
    if (m_response.hang) {
        qCInfo(lcDevService).noquote() << m_request.method << m_request.target << "-> no reply (fault)";
        m_phase = Phase::Hanging;
        m_idleTimer.stop();
        readInput();
        return;
    }
    if (m_response.reset) {
        qCInfo(lcDevService).noquote() << m_request.method << m_request.target << "-> connection closed (fault)";
        closeSoon();
        return;
    }
    if (!m_response.filePath.isEmpty()) {
        m_file = std::make_unique<QFile>(m_response.filePath);
        if (!m_file->open(QIODevice::ReadOnly)) {
            qCWarning(lcDevService).noquote() << "cannot open" << m_response.filePath << m_file->errorString();
            m_file.reset();
            m_response = HttpResponse::error(500, QStringLiteral("Result file cannot be read"));
        }
    }
    m_replyTotal = m_file ? m_file->size() : m_response.body.size();
    m_replyLimit = m_response.dropAfter >= 0 ? std::min(m_replyTotal, m_response.dropAfter) : m_replyTotal;
    m_keepAlive = m_request.keepAlive && !m_response.close;
    qCInfo(lcDevService).noquote() << m_request.method << m_request.target << "->" << m_response.status
                                   << QStringLiteral("(%1 ms)").arg(m_requestClock.elapsed());
    m_socket->write(m_response.head(m_replyTotal, m_keepAlive));
    m_phase = Phase::Reply;
    m_rateClock.start();
    pumpReply();
}

void HttpConnection::pumpReply()
{
    if (m_phase != Phase::Reply)
        return;
    touch();
    while (m_replySent < m_replyLimit) {
        if (pendingOutput() >= maxPendingOutput)
            return;
        const qint64 allowed = std::min({m_replyLimit - m_replySent, chunkBytes, budget(m_response.rate, m_replySent)});
        if (allowed == 0) {
            m_rateTimer.start();
            return;
        }
        const QByteArray chunk = m_file ? m_file->read(allowed) : m_response.body.mid(m_replySent, allowed);
        if (chunk.isEmpty()) {
            qCWarning(lcDevService).noquote() << "reply body ended early:" << m_response.filePath;
            closeNow();
            return;
        }
        m_socket->write(chunk);
        m_replySent += chunk.size();
    }
    if (pendingOutput() > 0)
        return; // called again once the socket has written it
    replyComplete();
}

void HttpConnection::replyComplete()
{
    m_file.reset();
    if (m_replyLimit < m_replyTotal) {
        qCInfo(lcDevService).noquote() << m_request.method << m_request.target << "-> connection dropped after"
                                       << m_replyLimit << "reply bytes (fault)";
        closeSoon();
        return;
    }
    if (!m_keepAlive) {
        closeAfterReply();
        return;
    }
    m_phase = Phase::Head;
    m_response = HttpResponse();
    touch();
    // Data of a next request may already wait; read it from the event loop
    // rather than recursing from inside the write path.
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

// Closing a socket that still holds unread request bytes sends a reset, and
// the client may lose the reply it was just sent (a 413 for a body it is
// still sending, say). So a plain connection only stops sending, reads and
// drops what still comes for a moment, and closes when the client does.
void HttpConnection::closeAfterReply()
{
    if (qobject_cast<QSslSocket *>(m_socket)) {
        m_phase = Phase::Closed;
        m_socket->disconnectFromHost();
        return;
    }
    m_phase = Phase::Hanging;
    m_idleTimer.stop();
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    QTimer::singleShot(lingerMs, this, &HttpConnection::closeNow);
    readInput();
}

// Cuts a transfer short from inside the socket's own signals (the drop
// faults). Aborting a TLS socket there frees its session under OpenSSL, and
// a reset would make the client throw away the bytes it already has; so the
// cut happens from the event loop, and a TLS socket closes the orderly way.
void HttpConnection::closeSoon()
{
    m_phase = Phase::Closed;
    QMetaObject::invokeMethod(this, [this] {
        if (m_finished)
            return;
        if (qobject_cast<QSslSocket *>(m_socket)) {
            m_socket->disconnectFromHost();
            QTimer::singleShot(lingerMs, this, &HttpConnection::closeNow);
        } else {
            closeNow();
        }
    }, Qt::QueuedConnection);
}

void HttpConnection::closeNow()
{
    m_socket->abort();
    finishConnection();
}

void HttpConnection::finishConnection()
{
    if (m_finished)
        return;
    m_finished = true;
    m_phase = Phase::Closed;
    m_idleTimer.stop();
    m_rateTimer.stop();
    m_exchange.reset();
    m_file.reset();
    Q_EMIT closed();
    deleteLater();
}
