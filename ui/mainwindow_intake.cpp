// Files dropped on the window.
#include "mainwindow.h"

#include <QDropEvent>

void MainWindow::dropEvent(QDropEvent *event)
{
    // Queuing dropped files joins here; until then a drop is refused.
    event->ignore();
}
