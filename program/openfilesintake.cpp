/*
 * Sorts incoming names into usable files, missing names and folders, and hands the usable ones to
 * the window's addDroppedFiles from the event loop. addFiles and setWindow only schedule deliver,
 * which first reports the refused names, then either passes the pending files on or keeps a timer
 * looking until the window and the presets are there. m_delivering keeps a second drop from
 * starting inside the dialogs of the first.
 */
#include "program/openfilesintake.h"

#include "app/applog.h"
#include "ui/mainwindow.h"
#include "queue/queuemanager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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
    if (m_window && !(m_pending.isEmpty() && m_missing.isEmpty() && m_folders.isEmpty()))
        QTimer::singleShot(0, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::addFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    for (const QString &file : files) {
        // A folder exists too, so without the isDir branch it would land in m_pending as if it
        // were a file.
        const QFileInfo info(file);
        if (info.isDir())
            m_folders.append(QDir::toNativeSeparators(file));
        else if (!info.exists())
            m_missing.append(QDir::toNativeSeparators(file));
        else
            m_pending.append(file);
    }
    QTimer::singleShot(0, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::reportRefused()
{
    if (!m_window || (m_missing.isEmpty() && m_folders.isEmpty()))
        return;
    // The log stays in English; the user reads the notice in the program's language.
    QStringList logLines;
    QStringList lines;
    const auto add = [&](const char *label, const QStringList &names) {
        if (names.isEmpty())
            return;
        const QString joined = names.join(QStringLiteral(", "));
        logLines.append(QString::fromLatin1(label) + joined);
        lines.append(tr(label) + joined);
    };
    add(QT_TR_NOOP("Not found: "), m_missing);
    add(QT_TR_NOOP("A folder, not a file: "), m_folders);
    qCWarning(lcApp).noquote() << "Files from the command line not added:" << logLines.join(QStringLiteral("; "));
    // Emptied before the notice goes out, so that a deliver run from within notifyUser would find
    // nothing to report a second time.
    m_missing.clear();
    m_folders.clear();
    m_window->notifyUser(tr("Files not added"), lines.join(QLatin1Char('\n')));
}

void OpenFilesIntake::deliver()
{
    reportRefused();
    if (m_pending.isEmpty()) {
        m_retry.stop();
        return;
    }
    // addDroppedFiles runs modal dialogs; a delivery from inside one waits.
    if (m_delivering || !m_window || m_queueManager.presets().empty()) {
        // Calling start on a running timer would begin its 500 ms anew, so it is left alone.
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    m_retry.stop();
    QList<QUrl> urls;
    for (const QString &file : std::as_const(m_pending))
        urls.append(QUrl::fromLocalFile(file));
    qCDebug(lcApp).noquote() << "Opening files from the command line:" << m_pending.join(QStringLiteral(", "));
    // Emptied before the call, not after: names that addFiles appends while the dialogs are open
    // stay in the list for the next delivery.
    m_pending.clear();
    m_delivering = true;
    m_window->addDroppedFiles(urls);
    m_delivering = false;
    if (!m_pending.isEmpty())
        QTimer::singleShot(0, this, &OpenFilesIntake::deliver);
}

void OpenFilesIntake::raiseWindow()
{
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = m_window;
    if (!target)
        return;
    qCDebug(lcApp).noquote() << "Raised for another start:" << target->objectName();
    target->show();
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target->raise();
    target->activateWindow();
}
