#pragma once

#include <QString>

#include <string>

// Where the remembered account password lives between runs. The settings
// file never holds it; an implementation keeps it in a secure store keyed by
// the account's user name. Callers tell "nothing stored" apart from a store
// that failed, because only the latter deserves a warning.
class CredentialStore
{
public:
    enum class Status {
        Ok,
        NotFound, // no entry for the account: normal, not an error
        Error,    // the store failed or is unreachable; see errorText
    };

    struct Result
    {
        Status status = Status::Ok;
        std::string secret; // filled by read() on Ok only
        QString errorText;  // filled on Error; never contains the secret

        bool ok() const { return status == Status::Ok; }
    };

    CredentialStore() = default;
    CredentialStore(const CredentialStore &) = delete;
    CredentialStore &operator=(const CredentialStore &) = delete;
    virtual ~CredentialStore() = default;

    virtual Result read(const QString &account) = 0;
    // Replaces any earlier entry of the account.
    virtual Result write(const QString &account, const std::string &secret) = 0;
    // Nothing to remove is not an error: NotFound, or Ok where the backend
    // does not tell the two apart (the Secret Service does not).
    virtual Result remove(const QString &account) = 0;
};
