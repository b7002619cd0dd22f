/*
 * Defines the queue's log category; debug messages are off by default.
 */
#include "queue/queuelog.h"

Q_LOGGING_CATEGORY(lcQueue, "brivasto.queue", QtInfoMsg)
