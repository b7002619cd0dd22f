#pragma once

// A signed-in main window with real session threads against the development
// service, for the tests that take files through the whole queue. The queue
// timer is stopped and nothing wakes the tick: a test drives
// tmr_queueManager_Tick itself, so it knows which tick saw what.

#include "devservicefixture.h"
#include "windowtestkit.h"
#include "engine/filereadiness.h"
#include "engine/folderscanner.h"
#include "ui/mainwindow.h"
#include "ui/queuefilewidget.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "testwav.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

struct FlowRig
{
    QTemporaryDir config;
    QTemporaryDir files;
    std::unique_ptr<DevServiceFixture> service;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QueueManager> queue;
    std::unique_ptr<SettingsSaver> saver;
    std::unique_ptr<MainWindow> window;
    QStringList notices;
    QTimer *queueTimer = nullptr;

    ~FlowRig()
    {
        // The window stops the queue (and its sessions) before the service goes.
        window.reset();
        saver.reset();
        queue.reset();
        service.reset();
    }

    bool start(int sessions = 1, double jobSeconds = 0.05)
    {
        if (!config.isValid() || !files.isValid())
            return false;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        DevServiceFixture::Options options;
        options.jobSeconds = jobSeconds;
        service = std::make_unique<DevServiceFixture>(options);
        if (!service->start()) {
            qWarning() << service->errorString();
            return false;
        }
        queue = std::make_unique<QueueManager>();
        windowtest::pollOften(*queue);
        if (!queue->createSessions(service->httpUrl().toStdString(), sessions))
            return false;
        settings = std::make_unique<Settings>();
        // A user past the first run: no folder wizard 500 ms after init.
        settings->showFirstTime_AddWatchFolderDialog = false;
        settings->wUsername = "test@brivasto.test";
        settings->wPassword = "secret";
        // The soon-after save and the window's periods as a tenth of the
        // program's, so that a scan or a save comes while a test looks.
        saver = std::make_unique<SettingsSaver>(*settings, soonSaveMs);
        window = std::make_unique<MainWindow>();
        window->setFileManagerOpener([](const QString &) {});
        window->setSettings(settings.get());
        window->setQueueManager(queue.get());
        window->setSettingsSaver(saver.get());
        window->setPeriods(quickPeriods());
        window->init();
        // The test drives the queue tick itself.
        window->scheduler().wakeup().clear();
        queueTimer = window->findChild<QTimer *>(QStringLiteral("tmrQueueManager"));
        queueTimer->stop();
        window->scheduler().localStages().setDenoiserProgram(QStringLiteral(FAKEDENOISER_PATH));
        // The test's files are written whole at once: no quiet period to
        // wait for (the scanner's own tests cover it).
        FileReadiness::Policy quick = FileReadiness::localPolicy();
        quick.quietMs = 0;
        window->scheduler().folderScanner().setReadinessPolicy(quick);
        QObject::connect(window.get(), &MainWindow::trayNoticeShown,
                         [this](const QString &title, const QString &message) {
                             notices << title + QLatin1Char('|') + message;
                         });
        return true;
    }

    static constexpr int soonSaveMs = 200;
    static MainWindow::Periods quickPeriods() { return windowtest::SignedInWindow::tenthPeriods(); }

    // Waits until the window has scanned the watched folders n more times.
    bool waitForScans(int n, int timeoutMs = 30000)
    {
        QSignalSpy scans(window->findChild<QTimer *>(QStringLiteral("tmrFolderScanner")), &QTimer::timeout);
        return tickUntil([&] { return scans.count() > n; }, timeoutMs);
    }

    QString path(const QString &name) const { return QDir::toNativeSeparators(files.filePath(name)); }

    QString makeWav(const QString &name, int seconds = 2, int channels = 2)
    {
        const QString file = path(name);
        return testwav::write(file, seconds, channels) ? file : QString();
    }

    QueuedFile *add(const QString &source, const QString &destination, const FileOptions &options,
                    const QString &preset = QStringLiteral("103: Unchanged"))
    {
        return queue->addFileToQueue(source, 10, destination, preset, options);
    }

    void tick()
    {
        QMetaObject::invokeMethod(window.get(), "tmr_queueManager_Tick");
        // The tick starts its timer while it has progress to follow.
        queueTimer->stop();
    }

    // The local stages of one file, as the tick runs them, without the
    // mirroring: no card sees the file's state change.
    void runStages(QueuedFile *file) { window->scheduler().localStages().step(*file); }

    QStringList deleteRequests() const { return window->scheduler().deleteRequests().paths(); }

    // Ticks every 20 ms until done() holds; false after timeoutMs.
    bool tickUntil(const std::function<bool()> &done, int timeoutMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            tick();
            if (done())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    QueueFileWidget *card(int fileId) const
    {
        for (QueueFileWidget *widget : window->findChildren<QueueFileWidget *>())
            if (widget->fileID() == fileId)
                return widget;
        return nullptr;
    }

    // Ticks until the file's card has acted on the state.
    bool tickUntilCardState(QueuedFile *file, int state, int timeoutMs = 30000)
    {
        return tickUntil(
            [&] {
                const QueueFileWidget *widget = card(file->fileId);
                return widget && widget->lastState == state;
            },
            timeoutMs);
    }

    QStringList leftovers(const QString &suffix) const
    {
        return QDir(files.path()).entryList({QStringLiteral("*") + suffix}, QDir::Files);
    }

    static QByteArray contents(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};
