#include "ui/encoderitemmodel.h"

#include "audio/mp3encoder.h"

#include <algorithm>

EncoderItemModel::EncoderItemModel(QObject *parent)
    : QStandardItemModel(parent)
{
}

EncoderItemModel::~EncoderItemModel()
{
    // The base class deletes the items, but a raw pointer in a QVariant is not deleted with them.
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

int EncoderItemModel::progressOf(const audioEncoderParent &encoder)
{
    // A finished MP3 says so itself; its last progress figure stays just
    // below the end.
    if (const auto *mp3 = dynamic_cast<const mp3Encoder *>(&encoder)) {
        if (mp3->encoderState() == mp3Encoder::Finished)
            return 1000;
        if (mp3->encoderState() != mp3Encoder::Encoding)
            return 0;
    }
    return std::clamp(int(encoder.progress() * 1000.0f), 0, 1000);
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
            const QVariant permille(progressOf(*encoder));
            if (item(row)->data(ProgressRole) != permille)
                item(row)->setData(permille, ProgressRole);
        }
    }
}

int EncoderItemModel::removeFinished()
{
    int removed = 0;
    // Going backwards, a removal does not shift the rows still to be visited.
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
