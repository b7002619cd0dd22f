#pragma once

#include <QLoggingCategory>

// Processing queue: files added, bound to session workers, collected. Filter
// with QT_LOGGING_RULES="brivasto.queue.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcQueue)
