#pragma once

#include "audio/audioencoderparent.h"

#include <QMetaType>
#include <QStandardItemModel>

#include <memory>

Q_DECLARE_METATYPE(audioEncoderParent *)

// The rows of an MP3 list: one item per encoder, its text the encoder's
// status line, the encoder itself under Qt::UserRole. The model owns the
// encoders added to it and releases each one when its row goes; an encoder
// that still runs at that point is cancelled and waited for, so no encoder is
// ever released while its worker runs. Rows go only through removeFinished()
// and the destructor.
class EncoderItemModel final : public QStandardItemModel
{
    Q_OBJECT
public:
    // How far a row's encoder is, in per mille (an int); set by refresh().
    static constexpr int ProgressRole = Qt::UserRole + 1;

    explicit EncoderItemModel(QObject *parent = nullptr);
    ~EncoderItemModel() override;

    void appendEncoder(std::unique_ptr<audioEncoderParent> encoder);
    // Null for rows that hold no encoder.
    audioEncoderParent *encoderAt(int row) const;
    // Sets every row's text to its encoder's status line, and its progress.
    void refresh();
    // Removes (last to first) and releases the rows whose encoders report
    // finished; returns how many went.
    int removeFinished();

private:
    static int progressOf(const audioEncoderParent &encoder);
};
