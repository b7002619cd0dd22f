/*
 * Defines the application's log category; debug messages are off by default.
 */
#include "app/applog.h"

Q_LOGGING_CATEGORY(lcApp, "brivasto.app", QtInfoMsg)
