#pragma once

#include <QLoggingCategory>

// Local audio processing: decoding, writers, converters, the process runner.
// Filter with QT_LOGGING_RULES="brivasto.audio.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
