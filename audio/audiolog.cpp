/*
 * Defines the audio log category; debug messages are off by default.
 */
#include "audio/audiolog.h"

Q_LOGGING_CATEGORY(lcAudio, "brivasto.audio", QtInfoMsg)
