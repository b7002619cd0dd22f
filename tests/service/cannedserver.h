/*
 * Accepts connections on a loopback port, collects each socket's bytes until a whole request is
 * there, records it and writes back the reply stored for its path. Parsing and answering both run
 * from socket signals, so nothing happens unless the owning thread processes events. A reply has
 * to be set before its request is complete, because the lookup is made at that moment.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

// A tiny HTTP/1.1 server on 127.0.0.1 for the request-level tests: it records
// every request byte for byte and answers each path with a canned reply.
// It runs on the test's thread, served by the event loop WebAPI runs while
// it waits, so no second thread is needed.
class CannedServer final : public QObject
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool hang = false;           // read the request, never answer
        qint64 announcedLength = -1; // Content-Length to claim; -1: the real one
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };

    CannedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which baseUrl() reads back, so test programs
        // running side by side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    void setReply(const QByteArray &path, const Reply &reply) { m_replies.insert(path, reply); }
    void setJson(const QByteArray &path, const QByteArray &json, int status = 200)
    {
        Reply reply;
        reply.status = status;
        reply.body = json;
        reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        setReply(path, reply);
    }
    const QList<Request> &requests() const { return m_requests; }
    int connections() const { return m_connections; }

private:
    void serve(QTcpSocket *socket)
    {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by socket address, and a later socket may be given the same one;
            // it must not inherit these bytes.
            m_buffers.erase(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray *buffer = &m_buffers[socket];
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // takes off below.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qint64 length = request.headers.value("content-length", "0").toLongLong();
            // The head may arrive before the body. Returning keeps the buffer, and the next
            // readyRead parses the head again. With the blank line found at 100 and a length of
            // 10, 114 bytes must be buffered.
            if (buffer->size() - end - 4 < length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            m_requests.append(request);
            // A path without a stored reply gets an empty 404.
            answer(socket, m_replies.value(request.path, notFound()));
        });
    }

    void answer(QTcpSocket *socket, const Reply &reply)
    {
        // The socket stays open and silent, so the client has to run into its own timeout.
        if (reply.hang)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n";
        for (const auto &header : reply.headers)
            out += header.first + ": " + header.second + "\r\n";
        const qint64 length = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        socket->write(out + reply.body);
        // Pending bytes are still sent before the socket closes, so a large body is not cut off
        // here.
        socket->disconnectFromHost();
    }

    static Reply notFound()
    {
        Reply reply;
        reply.status = 404;
        return reply;
    }

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
    std::map<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
};
