#pragma once

#include <QString>

class QUrl;

// Decides whether a request may carry a secret (password or bearer token).
// Secrets travel only over HTTPS, or over plain HTTP to this machine itself,
// where nobody on the network can read them.
namespace transportpolicy {

// True for https, and for http to 127.0.0.0/8, ::1 or "localhost".
bool maySendSecrets(const QUrl &url);

// True when the host names this machine's loopback interface. No name lookup.
bool isLoopbackHost(const QString &host);

// The failure text of a request refused by maySendSecrets. It starts like a
// transport failure (" - "), since no HTTP reply exists.
QString refusalText(const QUrl &url);

} // namespace transportpolicy
