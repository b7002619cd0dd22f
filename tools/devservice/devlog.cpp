/*
 * Defines the logging category, with messages below info level off by default.
 */
#include "devlog.h"

Q_LOGGING_CATEGORY(lcDevService, "brivasto.devservice", QtInfoMsg)
