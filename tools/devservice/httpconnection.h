#pragma once

#include "httprequestparser.h"
#include "httpresponse.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class HttpExchange;
class QFile;
class QTcpSocket;
class RequestRouter;

// One client connection: reads request heads, streams bodies to the
// exchange the router chooses, and streams the reply back, keeping the
// connection for the next request. Nothing larger than a few hundred
// kilobytes is held in memory, whatever the size of a body.
class HttpConnection final : public QObject
{
    Q_OBJECT

public:
    HttpConnection(QTcpSocket *socket, RequestRouter &router, QObject *parent = nullptr);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

Q_SIGNALS:
    void closed();

private:
    // Hanging: nothing more is sent; input is read and dropped.
    enum class Phase { Head, Body, Reply, Hanging, Closed };

    void readInput();
    bool readHead();
    bool readBody();
    void startRequest();
    void feedBody(const char *data, qint64 size);
    void startReply(HttpResponse response);
    void pumpReply();
    void replyComplete();
    void rejectHead(int status, const QByteArray &text);
    void closeAfterReply();
    void closeNow();
    void closeSoon();
    void finishConnection();
    void touch();
    qint64 pendingOutput() const;
    qint64 budget(qint64 rate, qint64 spent) const;

    QTcpSocket *m_socket;
    RequestRouter &m_router;
    Phase m_phase = Phase::Head;
    QByteArray m_input;
    HttpRequestParser m_parser;
    HttpRequest m_request;
    std::unique_ptr<HttpExchange> m_exchange;
    qint64 m_bodyReceived = 0;
    QElapsedTimer m_requestClock;
    QElapsedTimer m_rateClock;

    HttpResponse m_response;
    std::unique_ptr<QFile> m_file;
    qint64 m_replyTotal = 0;
    qint64 m_replyLimit = 0;
    qint64 m_replySent = 0;
    bool m_keepAlive = true;
    bool m_finished = false;

    QTimer m_idleTimer;
    QTimer m_rateTimer;
};
