/*
 * Judges a URL by its scheme and literal host alone, before any connection is made.
 */
#include "service/transportpolicy.h"

#include <QHostAddress>
#include <QUrl>

namespace transportpolicy {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.compare(QLatin1String("localhost."), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress() parses only numeric addresses, so any other host name fails here and is refused
    // over plain http.
    return address.setAddress(host) && address.isLoopback();
}

bool maySendSecrets(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

QString refusalText(const QUrl &url)
{
    // Scheme, host and port remain; a user name, password or query in the URL stays out of the
    // text.
    return QStringLiteral(" - Refused to send credentials without encryption to %1; use an https address")
        .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                   | QUrl::RemoveFragment));
}

} // namespace transportpolicy
