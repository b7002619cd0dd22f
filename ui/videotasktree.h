#pragma once

#include "engine/tickresults.h"

#include <QCoreApplication>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The rows of the "Video tasks" tab, one per video task, found again by the
// task's id (user data of column 0). It shows what the scheduler reports.
class VideoTaskTree final
{
    Q_DECLARE_TR_FUNCTIONS(VideoTaskTree)

public:
    explicit VideoTaskTree(QTreeWidget *tree);

    // "Video name", "Path", "Status", "Result".
    void setHeaders();
    // Updates the task's row, made first when there is none.
    void show(const VideoRow &row);
    void show(const std::vector<VideoRow> &rows);

    static qint32 taskIdOf(const QTreeWidgetItem &item);
    bool isResultColumn(int column) const;

private:
    QTreeWidget *m_tree;
};
