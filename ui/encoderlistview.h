#pragma once

#include <QListView>

class EncoderItemModel;
class QTimer;
class mp3Encoder;

// The list of the automatic MP3 encodings of queue results ("Audio encoder"
// tab of the main window). Refreshes its rows once a second. The view owns
// the encoders added to it (see EncoderItemModel).
class EncoderListView final : public QListView
{
    Q_OBJECT
public:
    explicit EncoderListView(QWidget *parent = nullptr);
    ~EncoderListView() override;

    // Appends a row; the view takes ownership of the encoder.
    void addEncoder(mp3Encoder *encoder);
    // Removes and releases the rows of finished encoders (also of ones that
    // never started).
    void clearFinished();

    EncoderItemModel *encoderModel() const { return m_model; }
    // How often the rows follow their encoders (1 s unless set; tests
    // shorten it).
    void setRefreshPeriod(int milliseconds);

public Q_SLOTS:
    void updateListView();

private:
    EncoderItemModel *m_model = nullptr;
    QTimer *m_timer = nullptr;
};
