#pragma once

#include "serviceoptions.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <vector>

struct Account
{
    int id = 0;
    QString email;
    QString name;
    QString password;
    int credit = 0;

    // The `owner` object of a job reply.
    QJsonObject toJson() const;
};

// Accounts and the bearer tokens issued to them. Tokens are random and
// opaque; they live until revoked, or until their lifetime runs out.
class AccountStore
{
public:
    void add(const AccountEntry &entry);
    void setTokenLifetime(double seconds) { m_tokenLifetimeMs = qint64(seconds * 1000); }

    // E-mail addresses compare without regard to case, passwords exactly.
    const Account *authenticate(const QString &email, const QString &password) const;
    QByteArray issueToken(int accountId);
    // The account a token belongs to, or nullptr for an unknown or expired one.
    Account *accountForToken(const QByteArray &token);
    int revokeAllTokens();
    int tokenCount() const { return int(m_tokens.size()); }

    Account *byId(int id);
    Account *byEmail(const QString &email);
    const std::vector<Account> &accounts() const { return m_accounts; }

private:
    struct Issued
    {
        int accountId = 0;
        qint64 expiresAtMs = 0; // 0: never
    };

    std::vector<Account> m_accounts;
    QHash<QByteArray, Issued> m_tokens;
    qint64 m_tokenLifetimeMs = 0;
};
