/*
 * Keeps secrets in a map held by the object, with no event loop or wait. While m_failing is set,
 * each call returns the same error before touching the map, so the entries stay as they were.
 */
#include "app/memorycredentialstore.h"

static CredentialStore::Result failure()
{
    CredentialStore::Result result;
    result.status = CredentialStore::Status::Error;
    result.errorText = QStringLiteral("No credential store available");
    return result;
}

CredentialStore::Result MemoryCredentialStore::read(const QString &account)
{
    if (m_failing)
        return failure();
    Result result;
    const auto it = m_entries.find(account);
    if (it == m_entries.end())
        result.status = Status::NotFound;
    else
        result.secret = it->second;
    return result;
}

CredentialStore::Result MemoryCredentialStore::write(const QString &account, const std::string &secret)
{
    if (m_failing)
        return failure();
    m_entries[account] = secret;
    return Result();
}

CredentialStore::Result MemoryCredentialStore::remove(const QString &account)
{
    if (m_failing)
        return failure();
    Result result;
    // erase() returns how many entries it removed, so 0 means the account had none.
    if (m_entries.erase(account) == 0)
        result.status = Status::NotFound;
    return result;
}
