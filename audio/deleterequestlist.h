#pragma once

#include <QMutex>
#include <QStringList>

// Files that may be deleted once nothing needs them any more. Encoders add
// their input from their worker threads; the main window's delete tick and
// the video hand-off work on it from the GUI thread. Every access holds mutex.
struct DeleteRequestList
{
    QMutex mutex;
    QStringList paths;
};
