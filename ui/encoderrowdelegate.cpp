#include "ui/encoderrowdelegate.h"

#include "ui/encoderitemmodel.h"

#include <QPainter>

#include <algorithm>

void EncoderRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant progress = index.data(EncoderItemModel::ProgressRole);
    if (!progress.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem text = option;
    text.rect.adjust(0, 0, 0, -(barHeight + 2));
    QStyledItemDelegate::paint(painter, text, index);

    const QRect bar(option.rect.left() + 4, option.rect.bottom() - barHeight - 1, option.rect.width() - 8, barHeight);
    const int permille = std::clamp(progress.toInt(), 0, 1000);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(QPalette::Mid));
    painter->drawRect(bar);
    painter->setBrush(option.palette.color(QPalette::Highlight));
    painter->drawRect(QRect(bar.topLeft(), QSize(bar.width() * permille / 1000, bar.height())));
    painter->restore();
}

QSize EncoderRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(EncoderItemModel::ProgressRole).isValid())
        size.rheight() += barHeight + 2;
    return size;
}
