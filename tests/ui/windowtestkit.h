#pragma once

#include "debuglog.h"

// Shared pieces of the main-window tests that run files through the window:
// a window signed in to the development service with real session threads,
// answers to the modal dialogs the window opens, drops, and a record of the
// log lines.

#include "devservicefixture.h"
#include "ui/mainwindow.h"
#include "queue/queuemanager.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "video/videocodec.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace windowtest {

// Points the program's temporary folder (extracted video audio) into a
// folder of the test's own, removed when the test ends.
inline void useOwnTempFolder()
{
    static QTemporaryDir scratch;
    qputenv("TMPDIR", scratch.path().toLocal8Bit());
    // The window's folder for extracted audio lives in the cache folder.
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());
}

// Answers the modal dialogs the window opens: polls (without blocking the
// event loop) for a new modal dialog and hands each one to answer. Make it
// before the call that opens them.
class DialogAnswer final : public QObject
{
public:
    explicit DialogAnswer(std::function<void(QDialog *)> answer)
        : m_answer(std::move(answer))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog == m_last)
                return;
            m_last = dialog;
            m_seen << QString::fromLatin1(dialog->metaObject()->className());
            m_answer(dialog);
        });
        m_poll.start(30);
    }
    // Class names of the dialogs answered, in order.
    QStringList seen() const { return m_seen; }

private:
    std::function<void(QDialog *)> m_answer;
    QTimer m_poll;
    QPointer<QDialog> m_last;
    QStringList m_seen;
};

// A job of the development service takes a fraction of a second: polled
// every 50 ms, it is fetched as soon as it is done, not half a second later.
inline void pollOften(QueueManager &queue)
{
    queue.setPollPauses(50, 5000, 500);
}

// A development service whose jobs take 50 ms: still running at the poll
// right after the upload, done at the next.
inline DevServiceFixture::Options quickJobs()
{
    DevServiceFixture::Options options;
    options.jobSeconds = 0.05;
    return options;
}

// Drops the paths on the window as a file manager would.
inline void drop(QWidget *window, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    // The application delivers a drop to the widget that accepted the drag.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Every log line of the process while alive.
class LogRecord final
{
public:
    LogRecord()
    {
        enableDebugLog();
        s_current = this;
        m_previous = qInstallMessageHandler(&LogRecord::handler);
    }
    ~LogRecord()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    LogRecord(const LogRecord &) = delete;
    LogRecord &operator=(const LogRecord &) = delete;

    QStringList lines() const { QMutexLocker lock(&m_mutex); return m_lines; }
    bool contains(const QString &text) const
    {
        for (const QString &line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (LogRecord *record = s_current) {
            QMutexLocker lock(&record->m_mutex);
            record->m_lines << text;
            if (type == QtDebugMsg)
                return; // kept quiet; the rest still reaches the test output
            if (record->m_previous)
                record->m_previous(type, context, text);
        }
    }
    static inline LogRecord *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A main window with a queue manager signed in to a fresh development
// service (plain HTTP on the loopback interface), its timers running.
class SignedInWindow final
{
public:
    explicit SignedInWindow(DevServiceFixture::Options options = quickJobs())
        : service(options)
    {
    }
    ~SignedInWindow()
    {
        window.reset();
        queue.reset();
    }
    SignedInWindow(const SignedInWindow &) = delete;
    SignedInWindow &operator=(const SignedInWindow &) = delete;

    // False (with the reason in error) when the service or the sign-in
    // fails; without waitForPresets it returns once the window is up.
    bool start(bool signIn = true, bool waitForPresets = true)
    {
        if (!config.isValid() || !files.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // The ffmpeg on PATH; the window reads the probe when it is made.
        setCodecFolder(QString());
        settings = std::make_unique<Settings>();
        // Unless asked for, a user past the first run: no folder wizard
        // 500 ms after init.
        settings->showFirstTime_AddWatchFolderDialog = firstRun;
        for (const ScanPath &folder : watchedFolders)
            settings->addScanPath(folder);
        queue = std::make_unique<QueueManager>();
        if (signIn) {
            if (!service.start()) {
                error = service.errorString();
                return false;
            }
            pollOften(*queue);
            if (!queue->createSessions(service.httpUrl().toStdString(), 2)) {
                error = QStringLiteral("no sessions");
                return false;
            }
            settings->wUsername = "test@brivasto.test";
            settings->wPassword = "secret";
        }
        saver = std::make_unique<SettingsSaver>(*settings, soonSaveMs);
        window = std::make_unique<MainWindow>();
        window->setFileManagerOpener([](const QString &) {});
        window->setTrayAvailability([] { return false; });
        window->setSettings(settings.get());
        window->setQueueManager(queue.get());
        window->setSettingsSaver(saver.get());
        window->setPeriods(periods);
        window->init();
        if (!signIn || !waitForPresets)
            return true;
        if (!QTest::qWaitFor([this] { return !queue->presets().empty(); }, 20000)) {
            error = QStringLiteral("no preset list after signing in");
            return false;
        }
        return true;
    }

    QString file(const QString &name) const { return files.filePath(name); }

    // Set before start(): the settings as loaded at start-up.
    bool firstRun = false;
    std::vector<ScanPath> watchedFolders;
    // The soon-after save and the window's periods as a tenth of the
    // program's: what comes "soon" comes while a test looks.
    int soonSaveMs = 200;
    MainWindow::Periods periods = tenthPeriods();

    static MainWindow::Periods tenthPeriods()
    {
        MainWindow::Periods quick;
        quick.folderScanMs = 100;
        quick.videoQueueMs = 100;
        quick.deleteRequestsMs = 100;
        quick.windowStatusMs = 100;
        quick.welcomeDelayMs = 50;
        quick.versionCheckDelayMs = 50;
        return quick;
    }

    DevServiceFixture service;
    QTemporaryDir config;
    QTemporaryDir files;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QueueManager> queue;
    std::unique_ptr<SettingsSaver> saver;
    std::unique_ptr<MainWindow> window;
    QString error;
};

} // namespace windowtest
