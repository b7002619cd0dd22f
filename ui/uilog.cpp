/*
 * Defines the lcUi logging category, with debug messages off by default.
 */
#include "ui/uilog.h"

Q_LOGGING_CATEGORY(lcUi, "brivasto.ui", QtInfoMsg)
