#pragma once

#include <QLoggingCategory>

// The program's categories are quiet below info by default; tests that read
// the debug lines turn them on, as QT_LOGGING_RULES would.
inline void enableDebugLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("brivasto.*.debug=true"));
}
