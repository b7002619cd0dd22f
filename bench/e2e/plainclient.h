#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

class QNetworkReply;

// The floor a client cannot beat: the service's requests for one file after
// the other, each waited for on the calling thread, nothing else. Signs in,
// then per file uploads it, polls its job until it is ready (at once, then
// every pollMs) and writes the result.
class PlainClient final
{
public:
    PlainClient(const QString &baseUrl, int pollMs);

    bool logIn(const QString &email, const QString &password);
    bool process(const QString &source, const QString &target, int presetId);
    QString errorString() const { return m_error; }

private:
    // Waits for the reply; false (and the error kept) unless it is a 2xx.
    bool finish(QNetworkReply *reply, QByteArray &body);
    QNetworkRequest request(const QString &path) const;

    QNetworkAccessManager m_network;
    QString m_baseUrl;
    int m_pollMs;
    QByteArray m_token;
    QString m_error;
};
