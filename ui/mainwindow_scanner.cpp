// The watched-folder tick, once a second: finds new files in the watched
// folders and queues them.
#include "mainwindow.h"

void MainWindow::tmr_folderScanner_Tick()
{
    // Scanning joins here; until then the timer only keeps its slot.
}
