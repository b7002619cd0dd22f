#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

class RequestRouter;

// A listener on 127.0.0.1 for plain HTTP, or for HTTPS when given a TLS
// configuration. Each accepted socket becomes an HttpConnection.
class HttpServer final : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int maxConnections = 64;

    HttpServer(RequestRouter &router, std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    bool listenOnLoopback(quint16 port);
    bool isSecure() const { return m_tls.has_value(); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    RequestRouter &m_router;
    std::optional<QSslConfiguration> m_tls;
    int m_open = 0;
};
