/*
 * Answers requests under /_control/, which inspect and steer the running service from outside. A
 * GET of "state" is answered at once with a snapshot, while the other actions are POSTs whose body
 * is collected first and then handed to post(). The handlers keep nothing themselves: they read
 * and change the shared service state, so their effect is there for the next request.
 */
#include "controlapi.h"

#include "devlog.h"
#include "servicestate.h"

#include <QJsonDocument>

#include <cmath>

namespace {

constexpr qint64 maxBody = 64 * 1024;

std::unique_ptr<HttpExchange> fixed(HttpResponse response)
{
    return std::make_unique<FixedExchange>(std::move(response));
}

} // namespace

std::unique_ptr<HttpExchange> ControlApi::begin(const HttpRequest &request)
{
    // sizeof counts the closing zero byte, hence the minus one: the prefix is 10 characters long,
    // so "/_control/state" leaves "state". The path must already be known to start with this
    // prefix.
    const QByteArray action = request.path.mid(int(sizeof("/_control/")) - 1);
    if (action == "state") {
        if (request.method != "GET")
            return fixed(HttpResponse::error(405, QStringLiteral("Method not allowed")).withHeader("Allow", "GET"));
        return fixed(HttpResponse::json(200, stateJson()));
    }
    // This list guards post(), whose last branch runs without checking the name. An action added
    // here without a branch of its own there would revoke all tokens.
    static const QList<QByteArray> actions{"fault", "reset", "credit", "job-seconds", "finish-jobs", "revoke-tokens"};
    if (!actions.contains(action))
        return fixed(HttpResponse::error(404, QStringLiteral("No such control endpoint")));
    if (request.method != "POST")
        return fixed(HttpResponse::error(405, QStringLiteral("Method not allowed")).withHeader("Allow", "POST"));
    // Decided from the announced length, before any of the body is collected.
    if (request.contentLength > maxBody) {
        auto tooLarge = fixed(HttpResponse::error(413, QStringLiteral("Body too large")));
        tooLarge->skipBody = true;
        return tooLarge;
    }
    // Runs later, when the body is complete. The action is captured by value because the local is
    // gone by then; this object must outlive the exchange.
    return std::make_unique<BufferedExchange>([this, action](const QByteArray &body) {
        QJsonObject json;
        // A blank body counts as an empty object, so actions without parameters can be posted with
        // no body.
        if (!body.trimmed().isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(body);
            if (!document.isObject())
                return HttpResponse::error(400, QStringLiteral("Body must be a JSON object"));
            json = document.object();
        }
        return post(action, json);
    });
}

HttpResponse ControlApi::post(const QByteArray &action, const QJsonObject &body)
{
    if (action == "fault") {
        FaultRule rule;
        QString error;
        if (!FaultRule::fromJson(body, rule, error))
            return HttpResponse::error(400, error);
        rule.id = m_state.faults.add(rule);
        const int id = rule.id;
        qCInfo(lcDevService).noquote() << "control: fault armed"
                                       << QJsonDocument(rule.toJson()).toJson(QJsonDocument::Compact);
        return HttpResponse::json(200, {{QStringLiteral("id"), id}});
    }
    if (action == "reset") {
        m_state.faults.clear();
        // Reset also undoes an earlier "job-seconds" by going back to the value from the start.
        // Credits and tokens stay as they are.
        m_state.jobs->setJobSeconds(m_state.startJobSeconds);
        qCInfo(lcDevService) << "control: faults cleared";
        return HttpResponse::json(200, {});
    }
    if (action == "credit") {
        Account *account = m_state.accounts.byEmail(body.value(QLatin1String("email")).toString());
        if (!account)
            return HttpResponse::error(404, QStringLiteral("No such account"));
        const QJsonValue credit = body.value(QLatin1String("credit"));
        // The upper bound is the largest 32-bit int, so the cast below can't overflow. A fraction
        // such as 12.5 differs from its floor and is refused; a missing value or a string fails
        // isDouble().
        const double value = credit.toDouble(-1);
        if (!credit.isDouble() || value < 0 || value > 2147483647.0 || value != std::floor(value))
            return HttpResponse::error(400, QStringLiteral("credit must be a whole number of at least 0"));
        account->credit = int(value);
        return HttpResponse::json(200, account->toJson());
    }
    if (action == "job-seconds") {
        const QJsonValue seconds = body.value(QLatin1String("seconds"));
        if (!seconds.isDouble() || seconds.toDouble() < 0 || !std::isfinite(seconds.toDouble()))
            return HttpResponse::error(400, QStringLiteral("seconds must be a number of at least 0"));
        m_state.jobs->setJobSeconds(seconds.toDouble());
        return HttpResponse::json(200, {{QStringLiteral("jobSeconds"), seconds.toDouble()}});
    }
    if (action == "finish-jobs") {
        const int finished = m_state.jobs->finishRunning();
        qCInfo(lcDevService) << "control: jobs finished early:" << finished;
        return HttpResponse::json(200, {{QStringLiteral("finished"), finished}});
    }
    // revoke-tokens
    const int revoked = m_state.accounts.revokeAllTokens();
    qCInfo(lcDevService) << "control: tokens revoked:" << revoked;
    return HttpResponse::json(200, {{QStringLiteral("revoked"), revoked}});
}

// Built anew for each request, so the reply shows the state at that moment.
QJsonObject ControlApi::stateJson()
{
    QJsonArray accounts;
    for (const Account &account : m_state.accounts.accounts())
        accounts.append(account.toJson());
    QJsonObject last;
    for (auto it = m_state.lastRequests.cbegin(); it != m_state.lastRequests.cend(); ++it)
        last.insert(it.key(), it.value());
    return {{QStringLiteral("jobSeconds"), m_state.jobs->jobSeconds()},
            {QStringLiteral("accounts"), accounts},
            {QStringLiteral("jobs"), m_state.jobs->toStateJson()},
            {QStringLiteral("faults"), m_state.faults.toJson()},
            {QStringLiteral("tokens"), m_state.accounts.tokenCount()},
            {QStringLiteral("requests"), m_state.requestCounts},
            {QStringLiteral("lastRequests"), last}};
}
