/*
 * Measures one file's loudness on a task of its own, which leaves either the figures or an error
 * text.
 */
#include "audio/backgroundmeter.h"

#include <exception>
#include <utility>

BackgroundMeter::BackgroundMeter(QString path) : m_path(std::move(path)) {}

BackgroundMeter::~BackgroundMeter()
{
    m_task.requestCancel();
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
        m_figures = LoudnessFigures::measure(m_path.toStdString(), [this] { return m_task.isCancelRequested(); });
        // Reached only when measure() did not throw, so a failure leaves this false.
        m_measured = true;
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
    }
}
