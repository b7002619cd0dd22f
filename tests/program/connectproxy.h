#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>

class QTcpServer;

// An HTTP proxy of the tests' own on 127.0.0.1 that knows one request,
// CONNECT: a tunnel to a host name it was given (to a port on 127.0.0.1),
// "502 Bad Gateway" for any other target. A client whose service address
// is a name only this proxy knows reaches the service through it or not at
// all. It runs on a thread of its own, so that a test may block on a
// program while the proxy serves that program.
class ConnectProxy final
{
public:
    ConnectProxy() = default;
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy &) = delete;
    ConnectProxy &operator=(const ConnectProxy &) = delete;

    // "host:port" as the client asks for it -> a port on 127.0.0.1. Before start().
    void route(const QString &hostAndPort, quint16 localPort) { m_routes[hostAndPort.toLower()] = localPort; }
    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    int tunnels() const { return m_tunnels.load(); }
    int refused() const { return m_refused.load(); }

private:
    std::map<QString, quint16> m_routes;
    std::unique_ptr<QThread> m_thread;
    QTcpServer *m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
    std::atomic_int m_tunnels{0};
    std::atomic_int m_refused{0};
};
