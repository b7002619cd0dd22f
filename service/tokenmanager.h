#pragma once

#include "service/webapi.h"

#include <atomic>
#include <string>

// How the rest of the client signs in and out and picks the API address.
// It works on the process-wide token and address, so a log-in here is seen
// at once by every session worker. login blocks its calling thread (the
// queue manager's step or the log-in dialog's background thread).
class tokenManager final
{
public:
    tokenManager();
    ~tokenManager();
    tokenManager(const tokenManager &) = delete;
    tokenManager &operator=(const tokenManager &) = delete;

    // True when a token was stored. errorText is reset and then holds the
    // failure, with the refused-password and empty-field texts spelled out;
    // with loginEnabled false nothing is sent and errorText is not touched.
    bool login(const std::string &email, const std::string &password, std::string &errorText);
    std::string getToken() const;
    bool hasToken() const;
    void clearToken();
    // Takes a new API address for this object and for the session workers,
    // and signs out so that the next step signs in against it.
    void setHost(const std::string &address);
    bool testCall(std::string &text);

    // False after log-out: the stored credentials are not sent again until
    // the user asks to log in.
    std::atomic_bool loginEnabled{true};
    WebAPI api;
};
