#pragma once

#include <QLoggingCategory>

// Video support: ffmpeg runs and the video task queue. Filter with
// QT_LOGGING_RULES="brivasto.video.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcVideo)
