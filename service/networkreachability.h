#pragma once

#include <QObject>

#include <functional>

// Tells when the system reports the network back, through Qt's network
// information (a backend such as NetworkManager's). It only shortens a
// wait: where no backend loads, nothing is told, and the retry pauses alone
// bring the client back. Lives on the thread that made it (the main one).
class NetworkReachability final : public QObject
{
public:
    // cameBack runs on this object's thread whenever the reachability turns
    // online after having been anything else.
    explicit NetworkReachability(std::function<void()> cameBack, QObject *parent = nullptr);

    // A backend reports reachability.
    bool available() const { return m_available; }

private:
    std::function<void()> m_cameBack;
    bool m_available = false;
};
