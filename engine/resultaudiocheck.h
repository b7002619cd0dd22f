#pragma once

#include <QString>

// The word of our audio layer on a downloaded result, before it gets its
// name: the file must open as audio and give at least one sample frame.
// The service layer cannot link the audio layer, so the engine hands this
// to the queue manager (QueueManager::setResultCheck). Any thread.
bool resultIsAudio(const QString &path, QString &reason);
