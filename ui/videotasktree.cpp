/*
 * Keeps one top-level tree item per task id and writes the reported rows into it. The id stored as
 * user data on the name column is the only link between an item and its task: show() scans for it
 * and taskIdOf() reads it back.
 */
#include "ui/videotasktree.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

enum VideoColumn { ColumnName = 0, ColumnPath = 1, ColumnStatus = 2, ColumnResult = 3 };

} // namespace

VideoTaskTree::VideoTaskTree(QTreeWidget *tree)
    : m_tree(tree)
{
}

void VideoTaskTree::setHeaders()
{
    m_tree->setHeaderLabels({tr("Video name"), tr("Path"), tr("Status"),
                             tr("Result")});
}

void VideoTaskTree::show(const VideoRow &row)
{
    QTreeWidgetItem *item = nullptr;
    for (int i = 0; i < m_tree->topLevelItemCount() && !item; ++i) {
        QTreeWidgetItem *candidate = m_tree->topLevelItem(i);
        if (taskIdOf(*candidate) == row.taskId)
            item = candidate;
    }
    if (!item) {
        item = new QTreeWidgetItem(m_tree);
        // Id, name and folder are written only on creation; later reports change just status and
        // result.
        item->setData(ColumnName, Qt::UserRole, row.taskId);
        item->setText(ColumnName, row.name);
        item->setText(ColumnPath, row.folder);
    }
    // Unchanged texts cost nothing: the item compares before it signals.
    item->setText(ColumnStatus, row.status);
    // Without a new result the text already shown stays.
    if (row.result)
        item->setText(ColumnResult, *row.result);
}

void VideoTaskTree::show(const std::vector<VideoRow> &rows)
{
    for (const VideoRow &row : rows)
        show(row);
}

qint32 VideoTaskTree::taskIdOf(const QTreeWidgetItem &item)
{
    return item.data(ColumnName, Qt::UserRole).toInt();
}

bool VideoTaskTree::isResultColumn(int column) const
{
    // Relies on the result being the last header label.
    return column == m_tree->columnCount() - 1;
}
