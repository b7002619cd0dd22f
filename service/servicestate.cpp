#include "servicestate.h"

#include "servicelog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslSocket>

namespace servicestate {
namespace {

QMutex tokenMutex;
QString token;

QMutex hostMutex;
std::string apiHost;

QMutex tlsMutex;
QSslConfiguration tlsConfig;
bool tlsReady = false;

// Caller holds tlsMutex.
bool initTlsLocked()
{
    if (!QSslSocket::supportsSsl()) {
        qCWarning(lcService) << "SSL not supported!";
        return false;
    }
    if (tlsReady)
        return true;
    // Qt's default cipher list is kept on purpose: enabling every cipher the
    // backend knows would let a peer negotiate weak ones.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    tlsConfig = config;
    tlsReady = true;
    qCDebug(lcService) << "SSL config ready";
    return true;
}

} // namespace

QString sharedToken()
{
    QMutexLocker lock(&tokenMutex);
    return token;
}

void setSharedToken(const QString &newToken)
{
    QMutexLocker lock(&tokenMutex);
    token = newToken;
}

void clearSharedToken(const QString &expected, bool force)
{
    QMutexLocker lock(&tokenMutex);
    if (force || token == expected)
        token.clear();
}

std::string currentApiHost()
{
    QMutexLocker lock(&hostMutex);
    return apiHost;
}

void setCurrentApiHost(const std::string &host)
{
    QMutexLocker lock(&hostMutex);
    apiHost = host;
}

bool initSharedTls()
{
    QMutexLocker lock(&tlsMutex);
    return initTlsLocked();
}

bool addTrustedCaCertificates(const QString &pemFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (certificates.isEmpty()) {
        qCWarning(lcService) << "No CA certificate found in" << pemFile;
        return false;
    }
    QMutexLocker lock(&tlsMutex);
    if (!initTlsLocked())
        return false;
    // Setting CA certificates turns Qt's on-demand loading of the system
    // roots off, so they are added explicitly to keep trusting them.
    QList<QSslCertificate> roots = tlsConfig.caCertificates();
    if (roots.isEmpty())
        roots = QSslConfiguration::systemCaCertificates();
    roots += certificates;
    tlsConfig.setCaCertificates(roots);
    qCDebug(lcService) << "Trusting" << certificates.size() << "extra CA certificate(s) from" << pemFile;
    return true;
}

QSslConfiguration sharedTlsConfig()
{
    QMutexLocker lock(&tlsMutex);
    return tlsReady ? tlsConfig : QSslConfiguration();
}

} // namespace servicestate
