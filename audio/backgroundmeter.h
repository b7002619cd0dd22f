#pragma once

#include "app/backgroundtask.h"
#include "audio/loudnessfigures.h"

#include <QString>

#include <functional>

// One file's loudness measurement (with the true peak) on a background
// task of its own, for the loudness tool: the meter is built (which opens the file) and run on the
// task, so neither a slow disk nor a file that cannot be measured touches
// the caller's thread. A failure is kept as a text, never thrown. Once the
// measurement has ended, the meter and its file are released and only the
// results stay.
//
// Owned by one thread; the results are read once isFinished().
class BackgroundMeter final
{
public:
    // `path` is the file as the user gave it.
    explicit BackgroundMeter(QString path);
    // Cancels a measurement that has started and waits for it.
    ~BackgroundMeter();
    BackgroundMeter(const BackgroundMeter &) = delete;
    BackgroundMeter &operator=(const BackgroundMeter &) = delete;

    const QString &path() const { return m_path; }

    // Runs on the measuring thread once the measurement has ended
    // (isFinished() is true by then), so that the owner need not poll; it
    // must only schedule a look. Set it before start().
    void setFinishedNotice(std::function<void()> notice) { m_task.setFinishedNotice(std::move(notice)); }
    // Starts the measurement (once); false when it was started before.
    bool start();
    bool hasStarted() const { return m_task.hasStarted(); }
    // Started, and ended with results or with a failure.
    bool isFinished() const { return m_task.hasStarted() && m_task.isFinished(); }

    // After isFinished(): results are valid, or errorText() says why not.
    bool isMeasured() const { return m_measured; }
    QString errorText() const { return m_error; }
    double lufs() const { return m_figures.lufs; }
    double dbRms() const { return m_figures.dbRms; }
    // Sample peak, full scale 1.0.
    double peak() const { return m_figures.peak; }
    // Everything measured: true peak, range, the short-term curve.
    const LoudnessFigures &figures() const { return m_figures; }

private:
    void measure();

    QString m_path;
    bool m_measured = false;
    QString m_error;
    LoudnessFigures m_figures;
    // Last: joined before the results it writes go.
    BackgroundTask m_task;
};
