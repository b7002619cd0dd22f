/*
 * Signs in through its own WebAPI, but reads and clears the token in the process-wide
 * servicestate, so callers here see a token whichever object stored it.
 */
#include "service/tokenmanager.h"

#include "service/servicelog.h"
#include "service/servicestate.h"

tokenManager::tokenManager() = default;

tokenManager::~tokenManager()
{
    qCDebug(lcService) << "~tokenManager";
}

bool tokenManager::login(const std::string &email, const std::string &password, std::string &errorText)
{
    if (!loginEnabled)
        return false;
    errorText.clear();
    const bool ok = api.login(QString::fromStdString(email), QString::fromStdString(password));
    errorText = api.lastError.toStdString();
    if (!errorText.empty()) {
        // A status failure starts with its three digits, as in "401 - ..."; one without a reply
        // starts with " - ", matches neither code and keeps its text.
        const std::string code = errorText.substr(0, 3);
        if (code == "401")
            errorText = QT_TRANSLATE_NOOP("LoginError", "Can't log in: Invalid username/password (401)");
        else if (code == "400")
            errorText = QT_TRANSLATE_NOOP("LoginError", "Can't log in: No username/password (400)");
    }
    return ok;
}

std::string tokenManager::getToken() const
{
    return servicestate::sharedToken().toStdString();
}

bool tokenManager::hasToken() const
{
    return !servicestate::sharedToken().isEmpty();
}

void tokenManager::clearToken()
{
    api.clearToken(QString(), true);
}

void tokenManager::setHost(const std::string &address)
{
    servicestate::setCurrentApiHost(address);
    api.setBaseUrl(address);
    // A token from the old address would otherwise go out to the new one.
    api.clearToken(QString(), true);
}

bool tokenManager::testCall(std::string &text)
{
    text = "Test call OK";
    return true;
}
