#pragma once

#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <string>

// The few values every WebAPI and session worker of the process shares: the
// bearer token of the signed-in user, the API base address chosen through the
// token manager and the TLS settings of the requests. Each one has a lock of
// its own; the functions below copy under that lock and never hold it longer.
namespace servicestate {

// Copy of the bearer token; empty when signed out.
QString sharedToken();
void setSharedToken(const QString &token);
// Empties the token when force is set or when it equals expected exactly.
void clearSharedToken(const QString &expected, bool force);
// Runs listener after every change of the token, on the thread that made
// it, so that workers waiting for a sign-in need not look again and again.
// The id is for removeTokenListener; once that returns, the listener is not
// called any more. A listener must not change the token.
int addTokenListener(std::function<void()> listener);
void removeTokenListener(int id);

std::string currentApiHost();
void setCurrentApiHost(const std::string &host);

// Sets the TLS configuration up once per process: Qt's defaults (and their
// cipher list), TLS 1.2 or later, peer verification on. False when the
// process has no TLS support; the configuration then stays null.
bool initSharedTls();
// Adds the CA certificates of a PEM file to the trusted roots (next to the
// system ones), for a service whose certificate no public CA signed, such as
// the local development service. False when the file holds no certificate.
bool addTrustedCaCertificates(const QString &pemFile);
// Copy of the shared configuration; a null configuration until set up.
QSslConfiguration sharedTlsConfig();

} // namespace servicestate
