// The queue cards: one QueueFileWidget per queued file, a child of the
// window, in the queue list or in the Done or Error tab.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "queuefilewidget.h"

QueueFileWidget *MainWindow::createQueueFileWidget(int fileID)
{
    auto *widget = new QueueFileWidget(fileID, this);
    widget->setPriorityText(QString());
    widget->setDebugText(QString());
    connect(widget, &QueueFileWidget::queueFileClick, this, &MainWindow::queueFileClick);
    // Direct: the receiver fills in the menu through the reference.
    connect(widget, &QueueFileWidget::queueFileContextMenuShow, this, &MainWindow::on_queueFileContextMenuShow,
            Qt::DirectConnection);
    connect(widget, &QueueFileWidget::queueFileContextMenuClicked, this,
            &MainWindow::on_queueFileContextMenuClicked);
    queueWidgets.append(widget);
    return widget;
}

QueueFileWidget *MainWindow::findQueueWidget(int fileID) const
{
    for (QueueFileWidget *widget : queueWidgets)
        if (widget->fileID() == fileID)
            return widget;
    return nullptr;
}

void MainWindow::removeQueueWidget(QueueFileWidget *widget)
{
    if (!widget)
        return;
    ui->verticalLayout->removeWidget(widget);
    ui->verticalLayoutDone->removeWidget(widget);
    ui->verticalLayoutError->removeWidget(widget);
    widget->hide();
    queueWidgets.removeAll(widget);
    // The card's own context menu may be what called us.
    widget->deleteLater();
}
