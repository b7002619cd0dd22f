/*
 * Keeps accounts in a vector and issued tokens in a hash that points back to them by id. An id is
 * the account's position plus one, which holds because add appends or updates in place and nothing
 * removes an account. Tokens therefore survive growth of the vector, while an Account pointer may
 * dangle after an add that reallocates it.
 */
#include "accountstore.h"

#include <QDateTime>
#include <QRandomGenerator>

QJsonObject Account::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("email"), email},
            {QStringLiteral("credit"), credit}};
}

void AccountStore::add(const AccountEntry &entry)
{
    if (Account *existing = byEmail(entry.email)) {
        // A known address, in whatever letter case, keeps its id and name, so tokens already
        // issued to it still resolve.
        existing->password = entry.password;
        existing->credit = entry.credit;
        return;
    }
    Account account;
    account.id = int(m_accounts.size()) + 1;
    account.email = entry.email;
    account.name = entry.email.section(QLatin1Char('@'), 0, 0);
    account.password = entry.password;
    account.credit = entry.credit;
    m_accounts.push_back(account);
}

const Account *AccountStore::authenticate(const QString &email, const QString &password) const
{
    for (const Account &account : m_accounts) {
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            return account.password == password ? &account : nullptr;
    }
    return nullptr;
}

QByteArray AccountStore::issueToken(int accountId)
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    // The 32 random bytes encode to 43 characters once the single padding sign is dropped.
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Expiry is fixed at issue, so a later setTokenLifetime leaves existing tokens as they are.
    const qint64 expires = m_tokenLifetimeMs > 0 ? QDateTime::currentMSecsSinceEpoch() + m_tokenLifetimeMs : 0;
    m_tokens.insert(token, {accountId, expires});
    return token;
}

Account *AccountStore::accountForToken(const QByteArray &token)
{
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return nullptr;
    if (it->expiresAtMs != 0 && QDateTime::currentMSecsSinceEpoch() >= it->expiresAtMs) {
        // Expired tokens go when presented; until then tokenCount still includes them.
        m_tokens.erase(it);
        return nullptr;
    }
    return byId(it->accountId);
}

int AccountStore::revokeAllTokens()
{
    const int count = int(m_tokens.size());
    m_tokens.clear();
    return count;
}

Account *AccountStore::byId(int id)
{
    return id >= 1 && id <= int(m_accounts.size()) ? &m_accounts[size_t(id - 1)] : nullptr;
}

Account *AccountStore::byEmail(const QString &email)
{
    for (Account &account : m_accounts) {
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}
