/*
 * Accepts sockets, starts TLS on them when configured, and hands them to HttpConnection objects
 * that are children of the server. m_open counts the live connections and enforces maxConnections.
 */
#include "httpserver.h"

#include "devlog.h"
#include "httpconnection.h"

#include <QSslSocket>

HttpServer::HttpServer(RequestRouter &router, std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent)
    , m_router(router)
    , m_tls(std::move(tls))
{
}

bool HttpServer::listenOnLoopback(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *ssl = new QSslSocket;
        if (ssl->setSocketDescriptor(socketDescriptor)) {
            // The certificate and key must be set before the handshake starts below.
            ssl->setSslConfiguration(*m_tls);
            connect(ssl, &QSslSocket::sslErrors, ssl, [](const QList<QSslError> &errors) {
                qCInfo(lcDevService) << "TLS handshake problem:" << errors;
            });
            ssl->startServerEncryption();
        }
        socket = ssl;
    } else {
        socket = new QTcpSocket;
        socket->setSocketDescriptor(socketDescriptor);
    }
    // A descriptor that could not be adopted also leaves the socket unconnected, so it ends here.
    // The socket has no parent yet and must be deleted by hand.
    if (socket->state() != QAbstractSocket::ConnectedState || m_open >= maxConnections) {
        if (m_open >= maxConnections)
            qCWarning(lcDevService) << "too many connections, refusing one";
        socket->abort();
        delete socket;
        return;
    }
    ++m_open;
    auto *connection = new HttpConnection(socket, m_router, this);
    // closed is emitted once per connection, which keeps the count exact.
    connect(connection, &HttpConnection::closed, this, [this] { --m_open; });
}
