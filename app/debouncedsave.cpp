#include "app/debouncedsave.h"

#include <QThread>

DebouncedSave::DebouncedSave(SaveFunction save, int delayMs, QObject *parent)
    : QObject(parent), m_save(std::move(save))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &DebouncedSave::save);
}

void DebouncedSave::requestSave()
{
    if (QThread::currentThread() != thread()) {
        // A timer may only be started on its own thread.
        QMetaObject::invokeMethod(this, &DebouncedSave::requestSave, Qt::QueuedConnection);
        return;
    }
    if (!m_timer.isActive())
        m_timer.start();
}

void DebouncedSave::cancel()
{
    m_timer.stop();
}

bool DebouncedSave::flush()
{
    if (!m_timer.isActive())
        return true;
    m_timer.stop();
    return m_save ? m_save() : false;
}

void DebouncedSave::save()
{
    // The save may run a local event loop (the keychain); a request made
    // meanwhile arms the timer again and is saved once more afterwards.
    if (m_save)
        m_save();
}
