#include "service/servicelog.h"

Q_LOGGING_CATEGORY(lcService, "brivasto.service", QtInfoMsg)
