#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A certificate and key for HTTPS on this machine: read from PEM files, or
// made fresh with the openssl command for 127.0.0.1 and localhost.
class SelfSignedCertificate
{
public:
    static bool load(const QString &certPath, const QString &keyPath, QSslCertificate &cert, QSslKey &key,
                     QString &error);
    // Creates the pair in `folder` (which only this process should read).
    static bool create(const QString &folder, QSslCertificate &cert, QSslKey &key, QString &error);
};
