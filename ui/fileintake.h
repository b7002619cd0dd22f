#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;
class QueueManager;
class QueueScheduler;
class VideoTaskTree;

// Files taken into the queue by hand: the add-file dialog for one file, and
// files dropped on the window (videos become video tasks, one audio file
// goes through the add-file dialog, several through the new-files dialog).
// The dialogs are modal children of the window.
class FileIntake final
{
    Q_DECLARE_TR_FUNCTIONS(FileIntake)

public:
    // All are the window's and outlive this object.
    FileIntake(QWidget *window, QueueScheduler &scheduler, VideoTaskTree &videoRows);
    FileIntake(const FileIntake &) = delete;
    FileIntake &operator=(const FileIntake &) = delete;

    // Not owned; nothing is queued without one.
    void setQueueManager(QueueManager *queue) { m_queue = queue; }

    // The add-file dialog for one file; an empty source opens the source
    // browser first. True when a file was queued. While no preset list is
    // known, a message says the service is not ready, and why.
    bool addSingleFile(const QString &source, const QString &destination);
    // namingPaths, when given, are the videos the audio files were extracted
    // from: they name the results' folders and names, and no video task is
    // made. True when a file was queued or the new-files dialog was
    // accepted. Runs modal dialogs.
    bool addDroppedFiles(const QList<QUrl> &urls, const QStringList &namingPaths);
    // The add-file dialog again for a Done file's original source.
    void submitWithAnotherPreset(int fileID);

private:
    // Tells the user at once which of the files are not taken, and why.
    // refusedForLog: the same lines in English, for the log.
    void showRefused(const QStringList &refused, const QStringList &refusedForLog);
    static QString droppedDestination(const QString &file, const QString &namingPath);
    bool addDroppedSet(const QStringList &files, const QStringList &namingPaths);

    QWidget *m_window;
    QueueScheduler &m_scheduler;
    VideoTaskTree &m_videoRows;
    QueueManager *m_queue = nullptr;
};
