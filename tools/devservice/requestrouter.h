#pragma once

#include "httpexchange.h"

#include <memory>

// Decides, from a request's head, how the request is handled.
class RequestRouter
{
public:
    virtual ~RequestRouter() = default;
    virtual std::unique_ptr<HttpExchange> begin(const HttpRequest &request) = 0;
};
