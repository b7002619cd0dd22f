#pragma once

#include <QDialog>

#include <cstdint>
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
class dlgEncoder : public QDialog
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

    // The encoder's version number (0xMMmmAABB) for people: "LAME 3.100".
    static QString encoderVersionText(std::uint32_t version);

public Q_SLOTS:
    void tmr_UpdateView_Tick();

private Q_SLOTS:
    void on_btnEncode_clicked();
    void on_btnAddFiles_clicked();

protected:
    // The file chooser of "Add files...", separate so that tests can answer it.
    virtual QStringList chooseFiles(const QString &startFolder);
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void addDroppedFile(const QString &path);

    std::unique_ptr<Ui::dlgEncoder> ui;
    EncoderItemModel *model = nullptr;
    QTimer *timer = nullptr;
    QString m_lastFolder; // of the files added last
    std::function<void(const QString &)> m_registerOutput;
};
