// What happens with results once a second: the video tasks advance, and
// files that encoders and video hand-offs no longer need are deleted.
#include "mainwindow.h"

void MainWindow::tmr_videoQueue_Tick()
{
    // The video tasks join here; until then the timer only keeps its slot.
}

void MainWindow::tmr_deleteRequests_Tick()
{
    // Delete requests join here; until then the timer only keeps its slot.
}
