// Placeholder until the result handling brings the video hand-off.
#include "mainwindow.h"

#include "uilog.h"

void MainWindow::videoHandOff(videoFile *, QueuedFile *)
{
    qCDebug(lcUi) << "video hand-off not available in this build";
}
