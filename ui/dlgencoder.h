#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class EncoderItemModel;
class QTimer;

namespace Ui {
class dlgEncoder;
}

// The MP3 encoder tool: the user drops audio files, picks a bitrate and
// encodes them all to MP3 next to their sources, one row per file. Not
// modal; closing it hides it and lets running encodings go on. The dialog
// owns its encoders; destroying it cancels the ones still running.
//
// An output name is always one that no file has yet (song.mp3, else
// "song (1).mp3" and so on), checked when the file is dropped and again when
// its encoding starts, so no source and no earlier output is written over.
class dlgEncoder final : public QDialog
{
    Q_OBJECT
public:
    explicit dlgEncoder(QWidget *parent = nullptr);
    ~dlgEncoder() override;

    // Selects the bitrate entry with this text, if there is one.
    void presetBitrate(const QString &bitrate);

    EncoderItemModel *encoderModel() const { return model; }
    // Told the path of every file the tool is about to write, before the
    // file appears: a watched folder never submits the client's own output.
    void setOutputRegistrar(std::function<void(const QString &)> registrar) { m_registerOutput = std::move(registrar); }

public Q_SLOTS:
    void tmr_UpdateView_Tick();

private Q_SLOTS:
    void on_btnEncode_clicked();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void addDroppedFile(const QString &path);

    std::unique_ptr<Ui::dlgEncoder> ui;
    EncoderItemModel *model = nullptr;
    QTimer *timer = nullptr;
    std::function<void(const QString &)> m_registerOutput;
};
