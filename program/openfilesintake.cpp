/*
 * Holds file paths until there is a window and the queue manager has presets, then hands them over
 * as one batch of drops. addFiles and setWindow only schedule deliver, so nothing moves until an
 * event loop runs; deliver passes on all that is pending or leaves a repeating timer to try again.
 */
#include "openfilesintake.h"

#include "applog.h"
#include "mainwindow.h"
#include "queuemanager.h"

#include <QApplication>
#include <QUrl>

namespace {
// How often waiting files look for a signed-in window.
constexpr int retryMs = 500;
} // namespace

OpenFilesIntake::OpenFilesIntake(QueueManager &queueManager, QObject *parent)
    : QObject(parent)
    , m_queueManager(queueManager)
{
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::setWindow(MainWindow *window)
{
    m_window = window;
    if (m_window && !m_pending.isEmpty())
        QTimer::singleShot(0, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::addFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    m_pending += files;
    QTimer::singleShot(0, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::deliver()
{
    if (m_pending.isEmpty()) {
        m_retry.stop();
        return;
    }
    // addDroppedFiles runs modal dialogs; a delivery from inside one waits.
    if (m_delivering || !m_window || m_queueManager.presets().empty()) {
        // Starting an active timer would restart its interval, so frequent new files could keep
        // putting off the next try.
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    m_retry.stop();
    QList<QUrl> urls;
    for (const QString &file : std::as_const(m_pending))
        urls.append(QUrl::fromLocalFile(file));
    qCDebug(lcApp).noquote() << "Opening files from the command line:" << m_pending.join(QStringLiteral(", "));
    // Emptied before the call: files added while a dialog is open there join a fresh list, which
    // clearing afterwards would lose.
    m_pending.clear();
    m_delivering = true;
    m_window->addDroppedFiles(urls);
    m_delivering = false;
    if (!m_pending.isEmpty())
        QTimer::singleShot(0, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::raiseWindow()
{
    // A modal dialog blocks the main window, so it comes to the front instead.
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = m_window;
    if (!target)
        return;
    qCDebug(lcApp).noquote() << "Raised for another start:" << target->objectName();
    target->show();
    target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target->raise();
    target->activateWindow();
}
