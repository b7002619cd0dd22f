/*
 * Defines the service's log category; debug messages stay off until a filter rule enables them.
 */
#include "servicelog.h"

Q_LOGGING_CATEGORY(lcService, "brivasto.service", QtInfoMsg)
