#pragma once

#include <QLoggingCategory>

// User interface: windows, dialogs, the queue cards and the main window's
// timer slots. Filter with QT_LOGGING_RULES="brivasto.ui.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcUi)
