#include "encoderitemmodel.h"

EncoderItemModel::EncoderItemModel(QObject *parent)
    : QStandardItemModel(parent)
{
}

EncoderItemModel::~EncoderItemModel()
{
    for (int row = 0; row < rowCount(); ++row)
        delete encoderAt(row);
}

void EncoderItemModel::appendEncoder(std::unique_ptr<audioEncoderParent> encoder)
{
    auto *item = new QStandardItem(encoder->statusLine());
    item->setToolTip(item->text());
    item->setEditable(false);
    item->setData(QVariant::fromValue(encoder.release()), Qt::UserRole);
    appendRow(item);
}

audioEncoderParent *EncoderItemModel::encoderAt(int row) const
{
    const QStandardItem *it = item(row);
    if (!it)
        return nullptr;
    const QVariant value = it->data(Qt::UserRole);
    return value.canConvert<audioEncoderParent *>() ? value.value<audioEncoderParent *>() : nullptr;
}

void EncoderItemModel::refresh()
{
    for (int row = 0; row < rowCount(); ++row) {
        if (audioEncoderParent *encoder = encoderAt(row)) {
            const QString line = encoder->statusLine();
            // Unchanged texts cost no repaint. A long line is cut at the
            // list's edge; the tooltip shows it whole.
            if (item(row)->text() != line) {
                item(row)->setText(line);
                item(row)->setToolTip(line);
            }
        }
    }
}

int EncoderItemModel::removeFinished()
{
    int removed = 0;
    for (int row = rowCount() - 1; row >= 0; --row) {
        audioEncoderParent *encoder = encoderAt(row);
        if (!encoder || !encoder->isFinished())
            continue;
        removeRow(row);
        delete encoder;
        ++removed;
    }
    return removed;
}
