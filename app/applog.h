#pragma once

#include <QLoggingCategory>

// Application core: start-up, settings, paths. Filter with
// QT_LOGGING_RULES="brivasto.app.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcApp)
