/*
 * Fills the shared state from the options and routes each request to the control or the REST
 * interface. Both hold a reference to m_state, which must stay declared before them.
 */
#include "devservice.h"

#include "serviceoptions.h"

#include <QDir>

DevService::DevService(const ServiceOptions &options, const QString &dataDir)
    : m_api(m_state)
    , m_control(m_state)
{
    for (const AccountEntry &ruleText : options.accounts)
        m_state.accounts.add(ruleText);
    m_state.accounts.setTokenLifetime(options.tokenLifetimeSeconds);
    m_state.startJobSeconds = options.jobSeconds;
    // Must be set before requests arrive, as ControlApi uses the pointer without a check.
    m_state.jobs = std::make_unique<JobStore>(m_state.accounts, dataDir, options.jobSeconds);
    m_state.incomingDir = QDir(dataDir).filePath(QStringLiteral("incoming"));
    QDir().mkpath(m_state.incomingDir);
}

DevService::~DevService() = default;

bool DevService::armFaults(const QStringList &ruleTexts, QString &error)
{
    for (const QString &ruleText : ruleTexts) {
        FaultRule rule;
        // Rules ahead of a bad one stay armed.
        if (!FaultRule::fromText(ruleText, rule, error))
            return false;
        m_state.faults.add(rule);
    }
    return true;
}

std::unique_ptr<HttpExchange> DevService::begin(const HttpRequest &request)
{
    if (request.path.startsWith("/_control/"))
        return m_control.begin(request);
    return m_api.begin(request);
}
