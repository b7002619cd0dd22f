#include "service/servicestate.h"

#include "service/servicelog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslSocket>

#include <map>

namespace servicestate {
namespace {

QMutex tokenMutex;
QString token;

// Taken after tokenMutex: listeners run while the change is held, so that
// none sees an older token after a newer one.
QMutex listenerMutex;
std::map<int, std::function<void()>> tokenListeners;
int nextListenerId = 1;

// Caller holds tokenMutex.
void tellTokenListeners()
{
    QMutexLocker lock(&listenerMutex);
    for (const auto &entry : tokenListeners)
        entry.second();
}

QMutex hostMutex;
std::string apiHost;

// Built on first use: a QSslConfiguration made during static
// initialisation would start Qt's TLS backend before the application object.
struct TlsState
{
    QMutex mutex;
    QSslConfiguration config;
    bool ready = false;
};

TlsState &tls()
{
    static TlsState state;
    return state;
}

// Caller holds tls().mutex.
bool initTlsLocked()
{
    if (!QSslSocket::supportsSsl()) {
        qCWarning(lcService) << "SSL not supported!";
        return false;
    }
    if (tls().ready)
        return true;
    // Qt's default cipher list is kept on purpose: enabling every cipher the
    // backend knows would let a peer negotiate weak ones.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    tls().config = config;
    tls().ready = true;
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
    if (token == newToken)
        return;
    token = newToken;
    tellTokenListeners();
}

void clearSharedToken(const QString &expected, bool force)
{
    QMutexLocker lock(&tokenMutex);
    if (token.isEmpty() || !(force || token == expected))
        return;
    token.clear();
    tellTokenListeners();
}

int addTokenListener(std::function<void()> listener)
{
    QMutexLocker lock(&listenerMutex);
    const int id = nextListenerId++;
    tokenListeners.emplace(id, std::move(listener));
    return id;
}

void removeTokenListener(int id)
{
    QMutexLocker lock(&listenerMutex);
    tokenListeners.erase(id);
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
    QMutexLocker lock(&tls().mutex);
    return initTlsLocked();
}

bool addTrustedCaCertificates(const QString &pemFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (certificates.isEmpty()) {
        qCWarning(lcService) << "No CA certificate found in" << pemFile;
        return false;
    }
    QMutexLocker lock(&tls().mutex);
    if (!initTlsLocked())
        return false;
    // Setting CA certificates turns Qt's on-demand loading of the system
    // roots off, so they are added explicitly to keep trusting them.
    QList<QSslCertificate> roots = tls().config.caCertificates();
    if (roots.isEmpty())
        roots = QSslConfiguration::systemCaCertificates();
    roots += certificates;
    tls().config.setCaCertificates(roots);
    qCDebug(lcService) << "Trusting" << certificates.size() << "extra CA certificate(s) from" << pemFile;
    return true;
}

QSslConfiguration sharedTlsConfig()
{
    QMutexLocker lock(&tls().mutex);
    return tls().ready ? tls().config : QSslConfiguration();
}

} // namespace servicestate
