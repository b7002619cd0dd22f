/*
 * Supplies the certificate and key for the HTTPS listener. load() reads a pair from PEM files;
 * create() runs the openssl command to write such a pair into a folder and then goes through
 * load() itself, so both ways share the same checks. Each returns false with a message in `error`
 * on failure.
 */
#include "selfsignedcertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

bool SelfSignedCertificate::load(const QString &certPath, const QString &keyPath, QSslCertificate &cert, QSslKey &key,
                                 QString &error)
{
    QFile certFile(certPath);
    if (!certFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read certificate %1: %2").arg(certPath, certFile.errorString());
        return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    // Only the first certificate of the file is used, so the server's own must come first in a
    // chain.
    if (certs.isEmpty() || certs.first().isNull()) {
        error = QStringLiteral("no PEM certificate in %1").arg(certPath);
        return false;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read key %1: %2").arg(keyPath, keyFile.errorString());
        return false;
    }
    const QByteArray keyData = keyFile.readAll();
    // QSslKey must be told the algorithm, so RSA is tried and then EC; a wrong guess gives a null
    // key. An encrypted key also stays null, as no passphrase is passed.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(keyData, algorithm, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        error = QStringLiteral("no unencrypted RSA or EC PEM key in %1").arg(keyPath);
        return false;
    }
    cert = certs.first();
    return true;
}

bool SelfSignedCertificate::create(const QString &folder, QSslCertificate &cert, QSslKey &key, QString &error)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        error = QStringLiteral("the openssl command is needed to create a certificate (or give --cert and --key)");
        return false;
    }
    const QString certPath = QDir(folder).filePath(QStringLiteral("devservice-cert.pem"));
    const QString keyPath = QDir(folder).filePath(QStringLiteral("devservice-key.pem"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted, which load() needs. Clients match the host against
    // subjectAltName, so both the address and localhost are listed.
    process.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                            QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                            QStringLiteral("-days"), QStringLiteral("825"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                            QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // Also fails when openssl could not start or takes longer than 60 seconds.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("openssl failed: %1").arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        // Matters after a timeout, when the process is still running; the short wait lets it be
        // reaped before QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner);
    return load(certPath, keyPath, cert, key, error);
}
