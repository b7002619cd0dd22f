#pragma once

#include "httpexchange.h"

#include <QJsonObject>

#include <memory>

struct ServiceState;

// Endpoints under /_control/ that let tests steer this development server:
// arm faults, reset them, set credit and job time, revoke tokens, read state.
// They exist only here; the real service has nothing like them.
class ControlApi
{
public:
    explicit ControlApi(ServiceState &state) : m_state(state) {}

    std::unique_ptr<HttpExchange> begin(const HttpRequest &request);

private:
    HttpResponse post(const QByteArray &action, const QJsonObject &body);
    QJsonObject stateJson();

    ServiceState &m_state;
};
