#pragma once

#include "ui/launcherprogress.h"

struct BatchProgress;
class QLabel;
class QProgressBar;
class QStatusBar;

// The batch's progress where the user looks while files are on their way:
// a line and a thin bar at the right of the status bar ("3 of 20 files
// done, about 2 min left"), and the taskbar entry's progress. Both hide
// when the batch is over.
class BatchIndicator final
{
public:
    // desktopEntry: the desktop file's name without ".desktop".
    BatchIndicator(QStatusBar *statusBar, const QString &desktopEntry);

    void show(const BatchProgress &batch);

private:
    QLabel *m_label;      // owned by the status bar
    QProgressBar *m_bar;  // owned by the status bar
    LauncherProgress m_launcher;
};
