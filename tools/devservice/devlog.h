#pragma once

#include <QLoggingCategory>

// The development service's own log. Request lines are info messages, so
// --quiet (or QT_LOGGING_RULES="brivasto.devservice.info=false") hides them.
Q_DECLARE_LOGGING_CATEGORY(lcDevService)
