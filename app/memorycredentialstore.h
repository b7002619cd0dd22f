#pragma once

#include "app/credentialstore.h"

#include <map>

// Credential store held in memory: the double that unit tests use instead of
// the system keychain. setFailing() makes every call fail like a keychain
// without a running Secret Service.
class MemoryCredentialStore final : public CredentialStore
{
public:
    Result read(const QString &account) override;
    Result write(const QString &account, const std::string &secret) override;
    Result remove(const QString &account) override;

    void setFailing(bool failing) { m_failing = failing; }
    bool contains(const QString &account) const { return m_entries.count(account) != 0; }
    std::size_t size() const { return m_entries.size(); }

private:
    std::map<QString, std::string> m_entries;
    bool m_failing = false;
};
