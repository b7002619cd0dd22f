#pragma once

#include <QLoggingCategory>

// Service client: requests, token, session workers. Filter with
// QT_LOGGING_RULES="brivasto.service.debug=false". Passwords and tokens are
// never written to this category.
Q_DECLARE_LOGGING_CATEGORY(lcService)
