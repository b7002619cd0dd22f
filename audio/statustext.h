#pragma once

#include <QMutex>
#include <QString>

#include <utility>

// A status text written by a worker thread and polled by the GUI thread.
class StatusText final
{
public:
    explicit StatusText(QString initial) : m_text(std::move(initial)) {}
    StatusText(const StatusText &) = delete;
    StatusText &operator=(const StatusText &) = delete;

    QString get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }
    void set(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_text = text;
    }

private:
    mutable QMutex m_mutex;
    QString m_text;
};
