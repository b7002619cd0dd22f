#pragma once

#include <QStyledItemDelegate>

// Draws an MP3 list's row as its status line with a thin bar under it, how
// far the encoder is (EncoderItemModel::ProgressRole; no bar without one).
class EncoderRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int barHeight = 4;
};
