#pragma once

#include "faultplan.h"
#include "httpexchange.h"

#include <memory>

struct Account;
struct ServiceState;

// The REST interface the desktop client talks to:
//   POST /Login, GET /AudioPresets, POST /Jobs, GET /Jobs/{id}, GET /Jobs/{id}/Result
// Paths match without regard to case. Injected faults are applied here.
class ServiceApi
{
public:
    explicit ServiceApi(ServiceState &state) : m_state(state) {}

    std::unique_ptr<HttpExchange> begin(const HttpRequest &request);

private:
    struct Route
    {
        QString endpoint;  // login, presets, submit, job, result; empty: no such path
        QByteArray method; // the one method the path accepts
        int jobId = 0;
    };

    static Route route(const QByteArray &path);
    std::unique_ptr<HttpExchange> applyFault(const QString &endpoint, const HttpRequest &request, FaultKind &kind,
                                             qint64 &value, QByteArray &contentType);
    std::unique_ptr<HttpExchange> handle(const Route &route, const HttpRequest &request, QJsonObject &record);
    HttpResponse login(const QByteArray &body, QJsonObject &record);
    HttpResponse job(int jobId, const Account &account);
    HttpResponse result(int jobId, const Account &account);
    // The account of the request's bearer token; notes the token's state in `record`.
    Account *authorise(const HttpRequest &request, QJsonObject &record);

    ServiceState &m_state;
};
