/*
 * Accepts connections on a loopback port, reads one request head from each, then copies bytes both
 * ways between that client and a local port found in the route table. start() listens on the
 * calling thread and then moves the server to a thread of its own, so the sockets and their
 * handlers run there. That thread reads the routes without a lock, so they must be complete before
 * start(); the counters are atomic because the caller reads them meanwhile.
 */
#include "connectproxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int maxHeadBytes = 16 * 1024;

// One client connection: its request head, then the tunnel's two ways.
void serve(QTcpSocket *client, const std::map<QString, quint16> &routes, std::atomic_int &tunnels,
           std::atomic_int &refused)
{
    // Both are shared with the handlers, which outlive this call. A null upstream means the bytes
    // still belong to the head; once it is set they belong to the tunnel.
    auto head = std::make_shared<QByteArray>();
    auto upstream = std::make_shared<QPointer<QTcpSocket>>();
    QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
        if (*upstream) {
            (*upstream)->write(client->readAll());
            (*upstream)->disconnectFromHost();
        }
        client->deleteLater();
    });
    QObject::connect(client, &QTcpSocket::readyRead, client, [=, &routes, &tunnels, &refused] {
        if (*upstream) {
            // Until the service answers the bytes wait in the client's buffer.
            if ((*upstream)->state() == QAbstractSocket::ConnectedState)
                (*upstream)->write(client->readAll());
            return;
        }
        head->append(client->readAll());
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0) {
            if (head->size() > maxHeadBytes)
                client->abort();
            return;
        }
        // "CONNECT Api.test:443 HTTP/1.1" gives three words, and "api.test:443" is looked up, in
        // lower case as route() stores its keys.
        const QList<QByteArray> words = head->left(head->indexOf("\r\n")).split(' ');
        const auto route = words.size() == 3 && words.at(0) == "CONNECT"
                               ? routes.find(QString::fromLatin1(words.at(1)).toLower())
                               : routes.end();
        if (route == routes.end()) {
            ++refused;
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        // Bytes behind the blank line (4 characters) are tunnel data already, so they are sent
        // first once the service connects.
        const QByteArray early = head->mid(end + 4);
        auto *service = new QTcpSocket(client);
        *upstream = service;
        QObject::connect(service, &QTcpSocket::connected, client, [client, service, early, &tunnels] {
            ++tunnels;
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            service->write(early + client->readAll());
        });
        QObject::connect(service, &QTcpSocket::readyRead, client, [client, service] { client->write(service->readAll()); });
        QObject::connect(service, &QTcpSocket::disconnected, client, [client, service] {
            client->write(service->readAll());
            client->disconnectFromHost();
        });
        QObject::connect(service, &QTcpSocket::errorOccurred, client, [client, service] {
            if (service->state() != QAbstractSocket::ConnectedState)
                client->disconnectFromHost();
        });
        service->connectToHost(QHostAddress::LocalHost, route->second);
    });
}

} // namespace

ConnectProxy::~ConnectProxy()
{
    if (!m_thread)
        return;
    // The server must be deleted on its own thread, and before quit(), because the call needs that
    // thread's event loop still running.
    QMetaObject::invokeMethod(m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

bool ConnectProxy::start()
{
    auto server = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free port, which is read back below.
    if (!server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = server->serverPort();
    m_server = server.release();
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
        while (QTcpSocket *client = m_server->nextPendingConnection())
            serve(client, m_routes, m_tunnels, m_refused);
    });
    m_thread = std::make_unique<QThread>();
    m_server->moveToThread(m_thread.get());
    m_thread->start();
    return true;
}
