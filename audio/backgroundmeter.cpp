/*
 * start() runs measure() on the task, which stores either the loudness figures or the text of the
 * exception.
 */
#include "backgroundmeter.h"

#include "loudnessmeter.h"

#include <exception>
#include <utility>

BackgroundMeter::BackgroundMeter(QString path) : m_path(std::move(path)) {}

BackgroundMeter::~BackgroundMeter()
{
    // measure() writes to this object's members, so it must end first.
    m_task.wait();
}

bool BackgroundMeter::start()
{
    if (m_task.hasStarted())
        return false;
    return m_task.start([this] { measure(); });
}

void BackgroundMeter::measure()
{
    try {
        // Every meter of the program: K-weighting, 0.4 s blocks.
        LoudnessMeter meter(m_path.toStdString(), "K-weighting", 0.4f);
        meter.integratedLoudness();
        m_lufs = meter.lufs();
        m_dbRms = meter.dbRms();
        m_peak = meter.peak();
        // Set last: a throw above leaves it false.
        m_measured = true;
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
    }
}
