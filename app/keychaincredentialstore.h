#pragma once

#include "app/credentialstore.h"

namespace QKeychain {
class Job;
}

// The remembered password in the desktop's keychain (Secret Service on
// Linux) through QtKeychain, with the insecure plain-file fallback turned
// off: when no keychain answers, the password is simply not remembered.
//
// QtKeychain jobs are asynchronous; the settings are loaded and saved once
// per run, so each call waits for its job in a local event loop bounded by
// a timeout rather than hanging start-up or exit on a keyring that never
// answers.
class KeychainCredentialStore final : public CredentialStore
{
public:
    static constexpr const char *defaultServiceName = "brivasto-desktop";
    static constexpr int defaultTimeoutMs = 5000;

    explicit KeychainCredentialStore(const QString &serviceName = QString::fromLatin1(defaultServiceName),
                                     int timeoutMs = defaultTimeoutMs);

    Result read(const QString &account) override;
    Result write(const QString &account, const std::string &secret) override;
    Result remove(const QString &account) override;

private:
    // Starts the job, waits for it and translates its outcome; the job
    // deletes itself even when it finishes after the timeout.
    Result run(QKeychain::Job *job, bool wantSecret);

    QString m_serviceName;
    int m_timeoutMs;
};
