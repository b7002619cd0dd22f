#include "video/codecprobe.h"

#include "app/backgroundtask.h"
#include "video/videocodec.h"

#include <QMetaObject>

#include <algorithm>

CodecProbe::CodecProbe(QObject *parent)
    : QObject(parent)
{
}

CodecProbe::~CodecProbe()
{
    // Joined here, before QObject's destructor: a run still posting its
    // result reaches a living object, and the post is dropped with it.
    for (const auto &task : m_tasks)
        task->requestCancel();
    m_tasks.clear();
}

void CodecProbe::start(const QString &folder)
{
    for (const auto &task : m_tasks)
        task->requestCancel();
    const quint64 run = ++m_started;
    auto task = std::make_unique<BackgroundTask>();
    BackgroundTask *self = task.get();
    task->start([this, self, run, folder] {
        QString versionText;
        const bool found = checkCodec(folder, versionText, [self] { return self->isCancelRequested(); });
        QMetaObject::invokeMethod(
            this, [this, run, folder, found, versionText] { runEnded(run, folder, found, versionText); },
            Qt::QueuedConnection);
    });
    m_tasks.push_back(std::move(task));
}

void CodecProbe::runEnded(quint64 run, const QString &folder, bool found, const QString &versionText)
{
    // Runs that have returned are joined at once; the rest end on their own.
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [](const std::unique_ptr<BackgroundTask> &task) {
                                     if (!task->isFinished())
                                         return false;
                                     task->wait();
                                     return true;
                                 }),
                  m_tasks.end());
    if (run != m_started)
        return; // a later probe asked about another folder
    m_reported = run;
    Q_EMIT finished(folder, found, versionText);
}
