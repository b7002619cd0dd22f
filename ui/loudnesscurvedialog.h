#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <vector>

class BackgroundMeter;
class LoudnessCurveWidget;
class QTimer;

// The short-term loudness curves of a few files (the normalised results of
// one queued file), each measured in the background when the window opens.
// Not modal; deletes itself when closed.
class LoudnessCurveDialog final : public QDialog
{
    Q_OBJECT

public:
    LoudnessCurveDialog(const QStringList &paths, QWidget *parent = nullptr);
    ~LoudnessCurveDialog() override;
    LoudnessCurveDialog(const LoudnessCurveDialog &) = delete;
    LoudnessCurveDialog &operator=(const LoudnessCurveDialog &) = delete;

    // Every file has been measured (or could not be).
    bool isComplete() const;

private:
    void refresh();

    struct Shown
    {
        std::unique_ptr<BackgroundMeter> meter;
        LoudnessCurveWidget *curve = nullptr;
        bool done = false;
    };
    std::vector<Shown> m_files;
    QTimer *m_poll = nullptr;
};
