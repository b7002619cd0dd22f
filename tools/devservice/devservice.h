#pragma once

#include "controlapi.h"
#include "requestrouter.h"
#include "serviceapi.h"
#include "servicestate.h"

struct ServiceOptions;

// The whole service behind both listeners: its state, the REST interface and
// the control endpoints.
class DevService final : public RequestRouter
{
public:
    DevService(const ServiceOptions &options, const QString &dataDir);
    ~DevService() override;
    DevService(const DevService &) = delete;
    DevService &operator=(const DevService &) = delete;

    // Arms the faults given on the command line; false with a message on a bad one.
    bool armFaults(const QStringList &ruleTexts, QString &error);
    std::unique_ptr<HttpExchange> begin(const HttpRequest &request) override;

private:
    ServiceState m_state;
    ServiceApi m_api;
    ControlApi m_control;
};
