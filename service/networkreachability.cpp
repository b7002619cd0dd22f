/*
 * Subscribes to Qt's reachability signal and calls the callback only on a change to online;
 * without a backend the object stays idle.
 */
#include "service/networkreachability.h"

#include "service/servicelog.h"

#include <QNetworkInformation>

NetworkReachability::NetworkReachability(std::function<void()> cameBack, QObject *parent)
    : QObject(parent)
    , m_cameBack(std::move(cameBack))
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCDebug(lcService) << "No network information backend; reconnecting on the retry pauses alone";
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    m_available = true;
    qCDebug(lcService).noquote() << "Network information from" << information->backendName();
    // Shared, because the lambda cannot change its own captures and needs the previous value at
    // the next call. Starting from the current state, an Online report while already online is no
    // comeback, whereas Unknown followed by Online is one.
    auto last = std::make_shared<QNetworkInformation::Reachability>(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this, last](QNetworkInformation::Reachability reachability) {
                const bool back = reachability == QNetworkInformation::Reachability::Online
                                  && *last != QNetworkInformation::Reachability::Online;
                *last = reachability;
                if (back && m_cameBack)
                    m_cameBack();
            });
}
