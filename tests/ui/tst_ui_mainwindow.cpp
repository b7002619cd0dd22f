/*
 * Drives the main window through its form, settings, queue cards, shutdown and service log-in.
 * init() gives each test a fresh configuration folder, Settings and QueueManager; makeWindow()
 * wires these into a window, except in tests that need a bare or differently wired one. A test
 * changes settings, periods or tray availability before it calls MainWindow::init(), which starts
 * the timers and applies the settings. User actions are then played by emitting card signals,
 * triggering actions or invoking slots, and the results are read from the queue, the settings, the
 * widgets and m_opened. cleanup() destroys the window first, as it still uses the other objects.
 */
#include "../service/cannedserver.h"
#include "devservicefixture.h"
#include "manualclock.h"
#include "ui/dlgencoder.h"
#include "ui/dlgloudness.h"
#include "ui/encoderlistview.h"
#include "ui/mainwindow.h"
#include "ui/queuefilewidget.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "service/tokenmanager.h"
#include "testwav.h"
#include "service/webapi.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

// The main window with a real queue manager; sessions (and the development
// service) only where the test is about talking to the service.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs once before the first test, init()
    // and cleanup() around each test, and around each row of a test that has data. Rows therefore
    // share no settings and no queue.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending,
    // which then runs once per row. The columns are matched by name and type in QFETCH, so a
    // renamed column has to change in both.
    void form_objectsTextsAndHiddenTestButtons_data();
    void form_objectsTextsAndHiddenTestButtons();
    void form_menusInOrder();
    void form_standardShortcuts_data();
    void form_standardShortcuts();
    void init_statusTrayTimersHeadersTitle();
    void splitter_queueAndTabsShareTheWindowTheSplitIsRemembered();
    void init_titleWithoutVersionWhenSwitchedOff();
    void statusLine_data();
    void statusLine();
    void statusTick_httpsShowsCreditHttpDoesNot();
    void close_hideWhenClosedKeepsRunningInTrayQuitEnds();
    void close_withoutTrayClosesEvenWithHideWhenClosed();
    void contextMenu_data();
    void contextMenu();
    void contextMenu_unknownFileShowsNothing();
    void contextMenuActions_pauseAndResume();
    void contextMenuActions_resubmitError();
    void contextMenuActions_removeTakesCardAndFile();
    void contextMenuActions_openPaths();
    void openOutput_withoutFileManagerOpensFolderOrTellsTheUser();
    void doubleClick_opensSourceOrResult();
    void fileAddedCallback_registersDestination();
    void destructor_savesSettingsAndStopsQueue();
    void destructor_withoutInitSavesNothing();
    void account_logOutForgetsPasswordLogInAllowsSigningInAgain();
    void signsInAgainstServiceAndShowsRunning();
    void statusTick_offlineCountsDownUntilTheServiceAnswers();
    void versionCheck_data();
    void versionCheck();
    void toolsAndAbout_openBesideTheRunningQueue();

private:
    // Replaces m_saver and m_window but doesn't call MainWindow::init(), so that a test can still
    // set periods or tray availability in between.
    void makeWindow();
    QueuedFile *addFile(const QString &name);
    QString settingsPath() const { return m_config->path() + QStringLiteral("/Brivasto desktop/settings.xml"); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the saver, the queue and the settings it was given pointers to. cleanup()
    // follows the same order.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<QueueManager> m_queue;
    std::unique_ptr<SettingsSaver> m_saver;
    std::unique_ptr<MainWindow> m_window;
    // Paths the window asked the file manager to open, in order. The opener that makeWindow()
    // installs fills it, and init() empties it.
    QStringList m_opened;
};

void TestMainWindow::initTestCase()
{
    // settingsPath() expects the settings file in a folder of this name below the configuration
    // folder.
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // Pool threads end as soon as their pass is done, so none is left over
    // from an earlier test when a test starts the service child process:
    // ThreadSanitizer loses track of threads that live across a fork.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

// Leaves m_saver and m_window empty; a test builds them when its settings are ready. The queue has
// no sessions yet, so nothing talks to a service until a test calls createSessions().
void TestMainWindow::init()
{
    // cleanup() leaves the two folders alone, so those of the previous test are removed here, when
    // their pointers are replaced, or at the end with the test object.
    m_config = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid() && m_files->isValid());
    // The configuration folder follows XDG_CONFIG_HOME on every call.
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    m_settings = std::make_unique<Settings>();
    // A user past the first run: no folder wizard 500 ms after init.
    m_settings->showFirstTime_AddWatchFolderDialog = false;
    m_queue = std::make_unique<QueueManager>();
    m_opened.clear();
}

// Runs after a failed test too, when a window may still be open with its queue at work.
void TestMainWindow::cleanup()
{
    // The window has to go first: its destructor writes the settings and stops the queue, so both
    // must still exist. The saver follows before the settings, because it was built on a reference
    // to them.
    m_window.reset();
    m_saver.reset();
    m_queue.reset();
    m_settings.reset();
}

// When a test builds a second window, it must reset m_window before calling this again. The first
// line destroys the old saver, and the old window would still hold a pointer to it.
void TestMainWindow::makeWindow()
{
    m_saver = std::make_unique<SettingsSaver>(*m_settings);
    m_window = std::make_unique<MainWindow>();
    // Records the path instead of starting a file manager, so tests can compare exactly what would
    // have been opened.
    m_window->setFileManagerOpener([this](const QString &path) { m_opened << path; });
    m_window->setSettings(m_settings.get());
    m_window->setQueueManager(m_queue.get());
    m_window->setSettingsSaver(m_saver.get());
}

// Puts a small file into m_files and queues it with a destination in the same folder: "a.wav" gets
// the destination "out-a.wav". The four bytes are no playable audio, which is enough where a test
// sets the file's states by hand. Returns null when the file can't be created, so callers check
// the result before using it.
QueuedFile *TestMainWindow::addFile(const QString &name)
{
    const QString source = m_files->filePath(name);
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("RIFF");
    file.close();
    return m_queue->addFileToQueue(source, 10, m_files->filePath(QStringLiteral("out-") + name),
                                   QStringLiteral("101: Voice: clean"), FileOptions());
}

void TestMainWindow::form_objectsTextsAndHiddenTestButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hidden");
    // The object name doubles as the row's title, so a failure names the widget or action at
    // fault. The hidden flag has a meaning for the buttons and the label; for the actions it is
    // not compared.
    const auto row = [](const char *name, const char *text, bool hidden = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << hidden;
    };
    row("actionAdd_file_to_queue", "Add file to queue");
    row("actionSetup", "Setup");
    row("actionQuit", "Quit");
    row("actionClear_done_error", "Clear done/error");
    row("actionAbout", "About");
    row("actionLog_in", "Log in");
    row("actionLog_out", "Log out");
    row("actionResubmit_files_with_errors", "Resubmit files with errors");
    row("actionMP3_Encoder", "MP3 Encoder");
    row("actionLoudness_normalizer", "Loudness normalizer");
    row("btnAddSingleFile", "Add file");
    row("btnAddFile_Test", "Add file (quick test)", true);
    row("btnTestWizard", "Open folder wizard", true);
    row("btnTest1", "Test 1", true);
    row("btnTest2", "Test 2", true);
    row("lblNewVersion", "-");
}

void TestMainWindow::form_objectsTextsAndHiddenTestButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, hidden);
    // A bare window without settings, queue or init(): what is checked here comes from the
    // constructor alone.
    MainWindow window;
    QObject *object = window.findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(name));
    // The texts as shown, without the mnemonics' marks.
    QCOMPARE(object->property("text").toString().remove(QLatin1Char('&')), text);
    // Actions are no widgets and skip this check. isHidden() is used because the window itself is
    // never shown: isVisible() would be false for all its children, while isHidden() tells which
    // of them were hidden explicitly.
    if (auto *widget = qobject_cast<QWidget *>(object))
        QCOMPARE(widget->isHidden(), hidden);

    QCOMPARE(window.windowTitle(), QStringLiteral("Brivasto desktop"));
    QCOMPARE(window.size(), QSize(826, 504));
    QVERIFY(!window.windowIcon().isNull());
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // Index 3 is the last of the four tabs, "Audio encoder", as the titles below confirm.
    QCOMPARE(tabs->currentIndex(), 3);
    QCOMPARE(tabs->count(), 4);
    const QStringList titles{QStringLiteral("Done"), QStringLiteral("Error"), QStringLiteral("Video tasks"),
                             QStringLiteral("Audio encoder")};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tabs->tabText(i), titles.at(i));
    // Other code finds these layouts by name, as the removal test does with verticalLayoutDone, so
    // the names are part of what is checked.
    for (const char *layout : {"verticalLayout", "verticalLayoutDone", "verticalLayoutError"})
        QVERIFY2(window.findChild<QVBoxLayout *>(QLatin1String(layout)), layout);
    QCOMPARE(window.findChild<QTreeWidget *>(QStringLiteral("videoTree"))->columnCount(), 4);
    QVERIFY(window.findChild<EncoderListView *>(QStringLiteral("encoderList")));
}

void TestMainWindow::form_menusInOrder()
{
    MainWindow window;
    QStringList menus;
    QStringList contents;
    for (QAction *menuAction : window.menuBar()->actions()) {
        menus << menuAction->text();
        QStringList items;
        // Flattens a menu into one string, with "-" for a separator and "|" between items. The
        // File menu becomes "&Add file to queue|-|&Setup|-|&Quit", so one comparison covers texts,
        // mnemonics, order and separators.
        for (QAction *item : menuAction->menu()->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        contents << items.join(QLatin1Char('|'));
    }
    QCOMPARE(menus, (QStringList{"&File", "&Queue", "&Account", "&Tools", "&Help"}));
    // Every item has a mnemonic of its own within its menu.
    QCOMPARE(contents, (QStringList{"&Add file to queue|-|&Setup|-|&Quit",
                                    "&Clear done/error|-|&Resubmit files with errors", "Log &in|Log &out",
                                    "&MP3 Encoder|&Loudness normalizer", "&About"}));
}

void TestMainWindow::form_standardShortcuts_data()
{
    // The action is given by its object name, which the test uses to look it up in the window.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("add file") << "actionAdd_file_to_queue" << QKeySequence(QStringLiteral("Ctrl+O"));
    QTest::newRow("quit") << "actionQuit" << QKeySequence(QStringLiteral("Ctrl+Q"));
    QTest::newRow("setup") << "actionSetup" << QKeySequence(QStringLiteral("Ctrl+,"));
    QTest::newRow("help") << "actionAbout" << QKeySequence(QStringLiteral("F1"));
}

void TestMainWindow::form_standardShortcuts()
{
    QFETCH(QString, action);
    QFETCH(QKeySequence, keys);
    MainWindow window;
    auto *found = window.findChild<QAction *>(action);
    QVERIFY(found);
    QCOMPARE(found->shortcut(), keys);
    QCOMPARE(found->shortcutContext(), Qt::WindowShortcut);
}

// Runs two windows one after the other on the same Settings object. The first stores the split the
// mouse chose, and the second has to come up with the same sizes.
void TestMainWindow::splitter_queueAndTabsShareTheWindowTheSplitIsRemembered()
{
    makeWindow();
    m_window->init();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *splitter = m_window->findChild<QSplitter *>(QStringLiteral("splitter"));
    QVERIFY(splitter);
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->widget(0)->objectName(), QStringLiteral("scrollArea"));
    QCOMPARE(splitter->widget(1)->objectName(), QStringLiteral("tabWidget"));
    // The tabs grow with the window when the user asks for it.
    m_window->resize(900, 900);
    QTest::qWait(20);
    // Index 0 is the queue's scroll area and index 1 the tabs, as checked above. The form is 504
    // high, so most of the roughly 400 pixels gained by the resize must have gone to the first.
    const QList<int> before = splitter->sizes();
    QVERIFY(before.at(0) > before.at(1));
    QVERIFY(before.at(0) > 400); // the queue takes the room the window gained
    // A split the user chose goes into the settings and comes back.
    QSplitterHandle *handle = splitter->handle(1);
    // Drags the handle up by about 250 pixels, which makes the tabs taller. The check below asks
    // for a gain of just over 100, which leaves room for minimum sizes that stop the handle early.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
    QTest::mouseMove(handle, QPoint(5, -250));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(5, -250));
    QTRY_VERIFY(splitter->sizes().at(1) > before.at(1) + 100);
    const QList<int> chosen = splitter->sizes();
    // The sizes are in the settings as soon as the handle has moved, while the window is still
    // alive; they don't wait for its destructor.
    QVERIFY(!m_settings->queueSplitterSizes.empty());
    // The old window must be gone before makeWindow() replaces the saver it points to.
    m_window.reset();

    makeWindow();
    // The sizes are compared in exact pixels, so the second window needs the same height as the
    // first had when the split was chosen, and needs it before init() restores the split.
    m_window->resize(900, 900);
    m_window->init();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_COMPARE(m_window->findChild<QSplitter *>(QStringLiteral("splitter"))->sizes(), chosen);
}

// Checks what init() sets up by itself, before any timer has fired: no event loop runs in this
// test, so the status bar still shows its first text.
void TestMainWindow::init_statusTrayTimersHeadersTitle()
{
    makeWindow();
    m_window->init();
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Initializing"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Brivasto desktop (v0.9.9.8)"));
    QVERIFY(m_window->acceptDrops());

    QList<int> intervals;
    // Looks at direct children only, because widgets inside the window may own timers too. The
    // intervals are sorted since the order in which the timers were created doesn't matter.
    for (QTimer *timer : m_window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        QVERIFY(timer->isActive());
        intervals << timer->interval();
    }
    std::sort(intervals.begin(), intervals.end());
    QCOMPARE(intervals, (QList<int>{100, 1000, 1000, 1000, 1000}));

    QTreeWidgetItem *header = m_window->findChild<QTreeWidget *>(QStringLiteral("videoTree"))->headerItem();
    QCOMPARE(header->text(0), QStringLiteral("Video name"));
    QCOMPARE(header->text(1), QStringLiteral("Path"));
    QCOMPARE(header->text(2), QStringLiteral("Status"));
    QCOMPARE(header->text(3), QStringLiteral("Result"));

    QVERIFY(m_window->findChild<QSystemTrayIcon *>());
}

void TestMainWindow::init_titleWithoutVersionWhenSwitchedOff()
{
    // Has to be set before init(), which builds the title.
    m_settings->showVersionInTitle = false;
    makeWindow();
    m_window->init();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Brivasto desktop"));
}

void TestMainWindow::statusLine_data()
{
    // Feeds the pure text function, so no window or service is needed. A credit of -1 stands for
    // "not known yet", while 0 is a real amount and is shown as "0". The credit appears with an
    // https address and is left out with http, even when it is known, as the second row shows with
    // 25.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("loginError");
    QTest::addColumn<float>("credit");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString https = QStringLiteral("https://api.example.test");
    const QString http = QStringLiteral("http://127.0.0.1:8080");
    QTest::newRow("https, no credit yet") << 1 << QString() << -1.0f << https
                                          << QStringLiteral("Running - Credit: Waiting for file submission");
    QTest::newRow("http: state alone") << 1 << QString() << 25.0f << http << QStringLiteral("Running");
    QTest::newRow("credit rounded to cents") << 1 << QString() << 12.3456f << https
                                             << QStringLiteral("Running - Credit: 12.35");
    QTest::newRow("zero credit is a number") << 1 << QString() << 0.0f << https
                                             << QStringLiteral("Running - Credit: 0");
    // In state 1027, waiting for log-in, the login error takes the place of the state's name. With
    // no error yet that part is empty, so the next row's line starts with the separator before the
    // credit.
    QTest::newRow("waiting for login shows the error")
        << 1027 << QStringLiteral("Can't log in: Invalid username/password (401)") << -1.0f << http
        << QStringLiteral("Can't log in: Invalid username/password (401)");
    QTest::newRow("waiting for login, no attempt yet") << 1027 << QString() << -1.0f << https
                                                       << QStringLiteral(" - Credit: Waiting for file submission");
}

void TestMainWindow::statusLine()
{
    QFETCH(int, state);
    QFETCH(QString, loginError);
    QFETCH(float, credit);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    // The name comes from the queue manager itself, as the window would get it, so state 1 yields
    // the "Running" of the expected texts.
    const QString name = QString::fromUtf8(QueueManager::managerStateName(state));
    QCOMPARE(MainWindow::statusLineText(state, name, loginError, credit, address), expected);
}

void TestMainWindow::statusTick_httpsShowsCreditHttpDoesNot()
{
    makeWindow();
    m_window->init();
    m_queue->setServiceAddress("https://127.0.0.1:9");
    // Calls the slot by name instead of waiting for its timer. The call runs at once in this
    // thread, so the message can be read on the next line; invokeMethod() returns false if no such
    // slot exists. No sessions were created, which is why the state remains "Initializing"
    // throughout.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "tmr_windowStatus_Tick"));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Initializing - Credit: Waiting for file submission"));
    m_queue->setServiceAddress("http://127.0.0.1:9");
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "tmr_windowStatus_Tick"));
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Initializing"));
}

// Runs the application's event loop until it quits by itself (0) or the
// time is up (7): whether closing the window ended the program.
static int runUntilQuitOr(int milliseconds, const std::function<void()> &action)
{
    // Queued rather than called directly, so the action runs inside exec(). A quit requested
    // before the loop starts would have no effect on it, and the run would end by the time limit
    // instead.
    QTimer::singleShot(0, qApp, action);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    // The limit is a local timer, so it disappears with this call and can't end a later run.
    limit.start(milliseconds);
    return QApplication::exec();
}

// Covers the whole life in the tray: closing hides the window, a double click shows it again, and
// Quit ends the program although hideWhenClosed is still on.
void TestMainWindow::close_hideWhenClosedKeepsRunningInTrayQuitEnds()
{
    m_settings->hideWhenClosed = true;
    makeWindow();
    // Replaces the question whether the desktop has a tray, so that the outcome doesn't depend on
    // the machine running the test.
    m_window->setTrayAvailability([] { return true; });
    m_window->init();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Expecting 7 means waiting out the full time, so the limit is short here. Where 0 is expected
    // the loop ends as soon as the program quits, and a limit of 10000 costs nothing unless the
    // test fails.
    QCOMPARE(runUntilQuitOr(1000, [this] { m_window->close(); }), 7);
    QVERIFY(m_window->isHidden());
    QVERIFY(m_window->findChild<QSystemTrayIcon *>()->isVisible());

    // The tray icon's double click brings it back.
    m_window->on_trayicon_activated(QSystemTrayIcon::Trigger);
    // A single click, reported as Trigger, must leave the window hidden.
    QVERIFY(m_window->isHidden());
    m_window->on_trayicon_activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(m_window->isVisible());

    QAction *quit = m_window->findChild<QAction *>(QStringLiteral("actionQuit"));
    QCOMPARE(runUntilQuitOr(10000, [quit] { quit->trigger(); }), 0);
    QVERIFY(m_window->isHidden());
}

void TestMainWindow::close_withoutTrayClosesEvenWithHideWhenClosed()
{
    m_settings->hideWhenClosed = true;
    makeWindow();
    // With no tray icon to bring a hidden window back, closing has to end the program in spite of
    // the setting: the loop returns 0, not 7.
    m_window->setTrayAvailability([] { return false; });
    m_window->init();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(runUntilQuitOr(10000, [this] { m_window->close(); }), 0);
    QVERIFY(m_window->isHidden());
}

// What the card's menu should offer for one file state. A text is compared only when the flag
// before it is true, so hidden items carry an empty one. The source item has no field because it
// is expected in each state, with a fixed text. The output item has a flag but no text for the
// same reason.
struct MenuExpectation
{
    // The rows fill these fields by position, so their order here must match the order of the
    // values in contextMenu_data().
    bool pause;
    QString pauseText;
    bool output;
    bool submit;
    QString submitText;
    bool remove;
    QString removeText;
};
// Needed so that the struct can travel through the test table in a QVariant, by addColumn() and
// QFETCH.
Q_DECLARE_METATYPE(MenuExpectation)

void TestMainWindow::contextMenu_data()
{
    // The three processing states offer nothing but the source, since a stage owns the file then.
    // The resubmittable flag is varied for Error, where it decides whether "Submit again" appears;
    // a canceled file offers that item even with the flag off.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("resubmittable");
    QTest::addColumn<MenuExpectation>("expected");
    const QString none;
    QTest::newRow("Waiting") << int(FileState::Waiting) << false
                             << MenuExpectation{true, "Pause", false, false, none, true, "Cancel"};
    QTest::newRow("Paused") << int(FileState::Paused) << false
                            << MenuExpectation{true, "Resume", false, false, none, true, "Cancel"};
    QTest::newRow("Pre processing") << int(FileState::PreProcessing) << false
                                    << MenuExpectation{false, none, false, false, none, false, none};
    QTest::newRow("Running") << int(FileState::Running) << false
                             << MenuExpectation{false, none, false, false, none, false, none};
    QTest::newRow("Post processing") << int(FileState::PostProcessing) << false
                                     << MenuExpectation{false, none, false, false, none, false, none};
    QTest::newRow("Done") << int(FileState::Done) << false
                          << MenuExpectation{false, none, true, true, "Submit with another preset", true,
                                             "Remove from list"};
    QTest::newRow("Error, resubmittable")
        << int(FileState::Error) << true
        << MenuExpectation{false, none, false, true, "Submit again", true, "Remove from list"};
    QTest::newRow("Error, final") << int(FileState::Error) << false
                                  << MenuExpectation{false, none, false, false, none, true, "Remove from list"};
    QTest::newRow("Canceled") << int(FileState::Canceled) << false
                              << MenuExpectation{false, none, false, true, "Submit again", true,
                                                 "Remove from list"};
}

void TestMainWindow::contextMenu()
{
    QFETCH(int, state);
    QFETCH(bool, resubmittable);
    QFETCH(MenuExpectation, expected);
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("a.wav"));
    QVERIFY(file);
    // The state is set by hand, so each row is reached without a service or any processing.
    file->setState(state);
    file->setResubmittable(resubmittable);

    QueueFileWidget *card = m_window->createQueueFileWidget(file->fileId);
    // Start from a card whose items say the opposite, so every item is set.
    card->outputItem.visible = !expected.output;
    card->sourceItem.visible = false;
    bool show = false;
    // Stands for the user opening the menu. The window answers through the reference argument and
    // the card's items before the emit returns. The flag starts out false, so a true can only come
    // from the window.
    Q_EMIT card->queueFileContextMenuShow(card, file->fileId, show);
    QVERIFY(show);
    QVERIFY(card->sourceItem.visible);
    QCOMPARE(card->sourceItem.text, QStringLiteral("Go to source audio"));
    QCOMPARE(card->outputItem.visible, expected.output);
    QCOMPARE(card->outputItem.text, QStringLiteral("Go to processed audio"));
    QCOMPARE(card->pauseItem.visible, expected.pause);
    if (expected.pause)
        QCOMPARE(card->pauseItem.text, expected.pauseText);
    QCOMPARE(card->submitItem.visible, expected.submit);
    if (expected.submit)
        QCOMPARE(card->submitItem.text, expected.submitText);
    QCOMPARE(card->removeItem.visible, expected.remove);
    if (expected.remove)
        QCOMPARE(card->removeItem.text, expected.removeText);
}

void TestMainWindow::contextMenu_unknownFileShowsNothing()
{
    makeWindow();
    m_window->init();
    QueueFileWidget *card = m_window->createQueueFileWidget(999999);
    // Starts as true so that the false below proves the window answered. The id 999999 was never
    // given to a file in this queue.
    bool show = true;
    Q_EMIT card->queueFileContextMenuShow(card, 999999, show);
    QVERIFY(!show);
}

void TestMainWindow::contextMenuActions_pauseAndResume()
{
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("p.wav"));
    QVERIFY(file);
    QueueFileWidget *card = m_window->createQueueFileWidget(file->fileId);
    // The same menu item pauses and resumes: the first click takes the file from Waiting to
    // Paused, the second one back to Waiting.
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuPause"));
    QCOMPARE(file->state(), int(FileState::Paused));
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuPause"));
    QCOMPARE(file->state(), int(FileState::Waiting));
    // A file that a stage owns is not paused.
    file->setState(FileState::Running);
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuPause"));
    QCOMPARE(file->state(), int(FileState::Running));
}

void TestMainWindow::contextMenuActions_resubmitError()
{
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("e.wav"));
    QVERIFY(file);
    file->setErrorMessage("500 - Internal Server Error");
    file->setResubmittable(true);
    file->setState(FileState::Error);
    // Stands for what the failed run left behind. Submitting again has to put this back to 0 along
    // with clearing the error message, so that the file starts over from the first stage.
    file->preProcessingStatus = 3;
    QueueFileWidget *card = m_window->createQueueFileWidget(file->fileId);
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuReSubmit"));
    QCOMPARE(file->state(), int(FileState::Waiting));
    QCOMPARE(file->errorMessage(), std::string());
    QCOMPARE(file->preProcessingStatus.load(), 0);

    // A finished file is left as it is.
    file->setState(FileState::Done);
    // The file is still marked resubmittable from above, so it is the state Done that makes this
    // click do nothing.
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuReSubmit"));
    QCOMPARE(file->state(), int(FileState::Done));
}

void TestMainWindow::contextMenuActions_removeTakesCardAndFile()
{
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("r.wav"));
    QVERIFY(file);
    // Copied before the removal, because the file must not be read through its pointer once the
    // queue has dropped it.
    const int id = file->fileId;
    // QPointer becomes null when the card is deleted, which lets the last check see the deletion
    // without touching freed memory.
    QPointer<QueueFileWidget> card = m_window->createQueueFileWidget(id);
    // Puts the card where finished files are shown, so the test can see that removal also takes it
    // out of its layout.
    m_window->findChild<QVBoxLayout *>(QStringLiteral("verticalLayoutDone"))->addWidget(card);
    file->setState(FileState::Done);

    // File, lookup, visibility and layout are checked right after the emit, so they must be dealt
    // with at once; only the deletion of the card may wait for the event loop, which the last
    // check runs.
    Q_EMIT card->queueFileContextMenuClicked(card, id, QStringLiteral("mnuRemove"));
    QVERIFY(!m_queue->findFile(id));
    QVERIFY(!m_window->findQueueWidget(id));
    QVERIFY(card->isHidden());
    QCOMPARE(m_window->findChild<QVBoxLayout *>(QStringLiteral("verticalLayoutDone"))->count(), 0);
    QTRY_VERIFY(card.isNull()); // deleted later, after the menu that asked
}

void TestMainWindow::contextMenuActions_openPaths()
{
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("o.wav"));
    QVERIFY(file);
    const QString source = QString::fromStdString(file->source());
    QueueFileWidget *card = m_window->createQueueFileWidget(file->fileId);
    file->setState(FileState::Done);
    // With no destination the window falls back on the additional outputs. The menu opens the
    // first of them, here /x/first.wav, while a double click opens the last, as
    // doubleClick_opensSourceOrResult() shows.
    file->setDestination(std::string());
    file->additionalOutputs = {"/x/first.wav", "/x/second.wav"};

    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuOpenInput"));
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuOpenOutput"));
    QCOMPARE(m_opened, (QStringList{source, QStringLiteral("/x/first.wav")}));
}

namespace {
// Stands in for the desktop's default handler of folders.
class FolderHandler : public QObject
{
    Q_OBJECT
public:
    // URLs received so far, in order, for the test to compare.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler(), so it has to remain a slot
    // named "open" that takes a URL.
    void open(const QUrl &url) { opened.append(url); }
};
} // namespace

void TestMainWindow::openOutput_withoutFileManagerOpensFolderOrTellsTheUser()
{
    // The window's own opener: the suite's session bus has no FileManager1
    // (and without a bus there is none either).
    m_window = std::make_unique<MainWindow>();
    // Wired by hand because makeWindow() would install the recording opener, and this test is
    // about the window's own. No saver is set.
    m_window->setSettings(m_settings.get());
    m_window->setQueueManager(m_queue.get());
    m_window->setTrayAvailability([] { return false; });
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("g.wav"));
    QVERIFY(file);
    QueueFileWidget *card = m_window->createQueueFileWidget(file->fileId);
    file->setState(FileState::Done);
    const QString result = m_files->filePath(QStringLiteral("result.wav"));
    // The result has to exist on disk for this test, unlike the invented paths used where the
    // opener just records.
    QVERIFY(testwav::write(result, 0.1));
    file->setDestination(result.toStdString());

    FolderHandler handler;
    // Sends file URLs to the handler instead of the desktop, so no real folder window opens during
    // the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler, "open");
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuOpenOutput"));
    // The opener may first find out that no file manager answers, so the URL is waited for. It
    // names the folder that holds result.wav, not the file itself.
    QTRY_COMPARE_WITH_TIMEOUT(handler.opened.size(), 1, 10000);
    QCOMPARE(handler.opened.constFirst(), QUrl::fromLocalFile(m_files->path()));
    // Ends the first half: from here on nothing handles folders, and the same click must lead to
    // the notice.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(!m_window->findChild<QMessageBox *>(QStringLiteral("userNotice")));

    // Nothing opens folders on this platform: the user hears of it.
    Q_EMIT card->queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuOpenOutput"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<QMessageBox *>(QStringLiteral("userNotice")), 10000);
    const auto *box = m_window->findChild<QMessageBox *>(QStringLiteral("userNotice"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Cannot open the folder"));
    QVERIFY2(box->text().contains(QDir::toNativeSeparators(m_files->path())), qPrintable(box->text()));
    // A modal box would block the window while the queue goes on working.
    QVERIFY(!box->isModal());
}

// A double click opens the source while the file waits and the result once it is done. The final
// comparison has exactly three entries, which also proves that the single click and the right
// click opened nothing.
void TestMainWindow::doubleClick_opensSourceOrResult()
{
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("d.wav"));
    QVERIFY(file);
    const QString source = QString::fromStdString(file->source());
    const QString destination = QString::fromStdString(file->destination());

    m_window->queueFileClick(file->fileId, Qt::LeftButton, true);
    m_window->queueFileClick(file->fileId, Qt::LeftButton, false); // single click: nothing
    m_window->queueFileClick(file->fileId, Qt::RightButton, true); // right button: nothing
    file->setState(FileState::Done);
    m_window->queueFileClick(file->fileId, Qt::LeftButton, true);
    // Without a destination the last additional output is opened here, where the menu takes the
    // first.
    file->setDestination(std::string());
    file->additionalOutputs = {"/x/first.wav", "/x/last.wav"};
    m_window->queueFileClick(file->fileId, Qt::LeftButton, true);
    QCOMPARE(m_opened, (QStringList{source, destination, QStringLiteral("/x/last.wav")}));
}

void TestMainWindow::fileAddedCallback_registersDestination()
{
    // The watched folder is the one addFile() writes to, so the destination lies inside it. It
    // must be in the settings before the file is added, since that is when the destination is
    // registered.
    ScanPath watched;
    watched.path = m_files->path();
    m_settings->addScanPath(watched);
    makeWindow();
    m_window->init();
    QueuedFile *file = addFile(QStringLiteral("cb.mp3"));
    QVERIFY(file);
    // With the name the result gets when the service answers with WAV.
    const QString destination = QString::fromStdString(file->destination());
    QVERIFY(destination.endsWith(QLatin1String(".mp3")));
    const std::vector<ScanPath> paths = m_settings->scanPathsCopy();
    QStringList registered;
    for (const ScannedFile &seen : paths.at(0).scannedFiles)
        registered.append(seen.filePath);
    // Both names are expected in this order: out-cb.mp3 as requested, then out-cb.wav, made by
    // cutting the last three characters and appending "wav".
    QCOMPARE(registered, (QStringList{destination, destination.left(destination.size() - 3) + QStringLiteral("wav")}));
}

void TestMainWindow::destructor_savesSettingsAndStopsQueue()
{
    m_settings->wUsername = "someone@brivasto.test";
    makeWindow();
    m_window->init();
    // Set on the queue alone. The checks below find it in apiURL and in the file, so the
    // destructor must copy the address from the queue into the settings before saving.
    m_queue->setServiceAddress("https://127.0.0.1:9");
    QVERIFY(!QFile::exists(settingsPath())); // the folder does not exist yet either
    // The file is read right after this line without any waiting, so the destructor must have
    // finished writing when it returns. The queue object outlives the window, and its state shows
    // that it was stopped.
    m_window.reset();

    QFile saved(settingsPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    QVERIFY(xml.contains("<apiURL>https://127.0.0.1:9</apiURL>"));
    QVERIFY(xml.contains("<wUsername>someone@brivasto.test</wUsername>"));
    QCOMPARE(m_settings->apiURL, std::string("https://127.0.0.1:9"));
    QCOMPARE(m_queue->state(), int(ManagerState::Finished));
}

// A window that was never started has nothing worth saving and must not create a settings file.
void TestMainWindow::destructor_withoutInitSavesNothing()
{
    makeWindow();
    m_window.reset();
    QVERIFY(!QFile::exists(settingsPath()));
}

void TestMainWindow::account_logOutForgetsPasswordLogInAllowsSigningInAgain()
{
    m_settings->wUsername = "someone@brivasto.test";
    m_settings->wPassword = "secret";
    m_settings->rememberPassword = true;
    // No worker, and nothing listens at the address: the manager waits for
    // log-in details (1027, odd) all along.
    QVERIFY(m_queue->createSessions("http://127.0.0.1:9", 0));
    makeWindow();
    m_window->init();
    QCOMPARE(m_queue->state(), int(ManagerState::WaitingForLoginInfo));

    // Logging out empties the password even though rememberPassword is on, keeps the user name,
    // and turns loginEnabled off so that the manager doesn't sign in again by itself.
    m_window->findChild<QAction *>(QStringLiteral("actionLog_out"))->trigger();
    QVERIFY(m_settings->wPassword.empty());
    QCOMPARE(m_settings->wUsername, std::string("someone@brivasto.test"));
    QVERIFY(!m_queue->tokens().loginEnabled);

    // Log in shows the dialog with the stored user name; cancelling it keeps
    // the settings, but logins are allowed again.
    QString shownUser;
    bool dialogSeen = false;
    QTimer watch;
    // Triggering "Log in" doesn't return until the dialog is closed, so the dialog has to be
    // handled from inside its own event loop. This timer looks for it, copies the name while the
    // dialog exists and then cancels it.
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("dlgLogin"))
            return;
        dialogSeen = true;
        shownUser = dialog->findChild<QLineEdit *>(QStringLiteral("txtUsername"))->text();
        dialog->reject();
    });
    // Must be running before the trigger below, which would otherwise block for good.
    watch.start(50);
    m_window->findChild<QAction *>(QStringLiteral("actionLog_in"))->trigger();
    watch.stop();
    QVERIFY(dialogSeen);
    QCOMPARE(shownUser, QStringLiteral("someone@brivasto.test"));
    QVERIFY(m_queue->tokens().loginEnabled);
    QCOMPARE(m_settings->wUsername, std::string("someone@brivasto.test"));
    QVERIFY(m_settings->wPassword.empty());
}

void TestMainWindow::signsInAgainstServiceAndShowsRunning()
{
    DevServiceFixture::Options options;
    options.http = false;
    options.https = true;
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    // Peer verification stays on; the service's own CA is trusted.
    QVERIFY(WebAPI::initTls(service.certificatePath()));
    // One worker, in contrast to the tests that pass 0 and so never sign in.
    QVERIFY(m_queue->createSessions(service.httpsUrl().toStdString(), 1));
    m_settings->wUsername = "test@brivasto.test";
    m_settings->wPassword = "secret";
    makeWindow();
    MainWindow::Periods periods;
    periods.windowStatusMs = 100; // the status line follows the queue at once
    // Before init(), which starts the timers with these periods.
    m_window->setPeriods(periods);
    m_window->init();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->statusBar()->currentMessage(),
                              QStringLiteral("Running - Credit: Waiting for file submission"), 20000);
    QVERIFY(m_queue->isLoggedIn());

    // The Account menu offers the log-out now, not the log-in.
    QMenu *account = m_window->findChild<QMenu *>(QStringLiteral("menuAccount"));
    // Stands for the pointer reaching the Account menu; the window updates which of its two
    // actions are enabled at that moment, so it is called again after logging out.
    m_window->on_menuBar_hovered(account->menuAction());
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionLog_in"))->isEnabled());
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actionLog_out"))->isEnabled());

    m_window->findChild<QAction *>(QStringLiteral("actionLog_out"))->trigger();
    QVERIFY(m_settings->wPassword.empty());
    // The password is gone at once, but the manager changes its state in its own time, so that is
    // waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_queue->state(), int(ManagerState::WaitingForLoginInfo), 10000);
    QVERIFY(!m_queue->isLoggedIn());
    m_window->on_menuBar_hovered(account->menuAction());
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actionLog_in"))->isEnabled());
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionLog_out"))->isEnabled());
}

void TestMainWindow::statusTick_offlineCountsDownUntilTheServiceAnswers()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    // Time for the retries moves only when the test advances this clock, so the countdown can be
    // checked to the second however slow the machine is.
    auto clock = ManualClock::make();
    RetryPolicy policy;
    // With base and maximum equal, the wait is 10 seconds whichever attempt it is.
    policy.baseDelayMs = policy.maxDelayMs = 10000;
    policy.clock = clock;
    // The policy is in place before createSessions(), so the sessions work with it from their
    // first request.
    m_queue->setRetryPolicy(policy);
    QVERIFY(m_queue->createSessions(service.httpUrl().toStdString(), 1));
    m_settings->wUsername = "test@brivasto.test";
    m_settings->wPassword = "secret";
    makeWindow();
    m_window->init();
    // Refreshes the status line before reading it, so a check never sees the text of an earlier
    // timer tick.
    const auto status = [this] {
        QMetaObject::invokeMethod(m_window.get(), "tmr_windowStatus_Tick");
        return m_window->statusBar()->currentMessage();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Running"), 20000);
    // The presets come from the service, so they have to arrive before it is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!m_queue->presets().empty(), 20000);

    // The service goes away; the next file's upload finds nobody there.
    QVERIFY(service.stop());
    const QString source = m_files->filePath(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(source, 0.5, 1, 8000));
    QueuedFile *file = m_queue->addFileToQueue(source, 10, m_files->filePath(QStringLiteral("take-out.wav")),
                                               "103: Unchanged", FileOptions());
    QVERIFY(file);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Offline: retrying in 10 s"), 20000);
    clock->advance(3500);
    // Of 10000 ms, 3500 have passed and 6500 remain; the display rounds up to 7. The file stays
    // Running while offline and doesn't turn into an error.
    QCOMPARE(status(), QStringLiteral("Offline: retrying in 7 s"));
    QCOMPARE(file->state(), int(FileState::Running));

    // Back: at the next attempt the status line is the usual one again,
    // and the file goes on.
    QVERIFY2(service.restart(), qPrintable(service.errorString()));
    // 3500 and 6500 add up to the full 10000 ms, which makes the next attempt due. The service
    // must be back before this, or that attempt would fail and start another wait.
    clock->advance(6500);
    // The clock has to keep moving while the file finishes, since further waits in the queue may
    // hang on it as well.
    QVERIFY(clock->advanceUntil([&] { return file->state() == FileState::Done; }, 200, 5, 20000));
    QCOMPARE(status(), QStringLiteral("Running"));
}

void TestMainWindow::versionCheck_data()
{
    // The body holds up to three lines: the version number, a notice and a download page. The page
    // column is what webSiteUrl should contain afterwards.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("page");

    const QString configured = QStringLiteral("https://www.brivasto.test/");
    // The notice is escaped, so "Update <ready>" is shown as text and can't act as markup. The
    // page from the third line replaces the configured one, both in the link and in the settings.
    QTest::newRow("newer, with notice and page")
        << 200 << QByteArray("0.2\nUpdate <ready>\nhttps://downloads.brivasto.test/get\n")
        << "<a href=\"https://downloads.brivasto.test/get\" style=\"color: white; text-decoration: none;\">"
           "Update &lt;ready&gt;</a>"
        << "https://downloads.brivasto.test/get";
    QTest::newRow("newer, the configured page")
        << 200 << QByteArray("0.1")
        << "<a href=\"https://www.brivasto.test/\" style=\"color: white; text-decoration: none;\">"
           "New version available</a>"
        << configured;
    QTest::newRow("this version") << 200 << QByteArray("0.0998\nUpdate ready") << "-" << configured;
    QTest::newRow("not a number") << 200 << QByteArray("soon") << "-" << configured;
    // The body would announce a newer version, but with status 500 it isn't used and the user is
    // asked to check by hand.
    QTest::newRow("error status") << 500 << QByteArray("0.2") << "Please check manually for software update"
                                  << configured;
}

void TestMainWindow::versionCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, label);
    QFETCH(QString, page);

    CannedServer server;
    CannedServer::Reply reply;
    reply.status = status;
    reply.body = body;
    server.setReply("/curversion.txt", reply);
    // Both addresses are set before init(), which schedules the check.
    m_settings->updateCheckUrl = server.baseUrl() + "/curversion.txt";
    m_settings->webSiteUrl = "https://www.brivasto.test/";
    QVERIFY(m_queue->createSessions("http://127.0.0.1:9", 0));
    makeWindow();
    MainWindow::Periods periods;
    periods.versionCheckDelayMs = 50;
    m_window->setPeriods(periods);
    // A failed download logs this warning. Announcing it keeps it out of the output and also fails
    // the test if the warning never comes.
    if (status != 200)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download error: "));
    m_window->init();

    // Asked once, soon after init; the reply is released once handled.
    QVERIFY(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));
    auto *manager = m_window->findChild<QNetworkAccessManager *>();
    // Replies are children of the manager, so an empty list means the answer was handled and
    // released, and the label can be read.
    QVERIFY(QTest::qWaitFor([&] { return manager->findChildren<QNetworkReply *>().isEmpty(); }, 10000));
    auto *lblNewVersion = m_window->findChild<QLabel *>(QStringLiteral("lblNewVersion"));
    QCOMPARE(lblNewVersion->text(), label);
    QCOMPARE(QString::fromStdString(m_settings->webSiteUrl), page);
    if (label.startsWith(QLatin1String("<a "))) {
        QCOMPARE(lblNewVersion->textFormat(), Qt::RichText);
        QVERIFY(lblNewVersion->openExternalLinks());
        QCOMPARE(lblNewVersion->textInteractionFlags(),
                 Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }
    // Waits four times the delay, 200 ms, to show that the check isn't repeated.
    QTest::qWait(4 * periods.versionCheckDelayMs);
    QCOMPARE(server.requests().size(), 1);
}

void TestMainWindow::toolsAndAbout_openBesideTheRunningQueue()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QVERIFY(m_queue->createSessions(service.httpUrl().toStdString(), 1));
    m_settings->wUsername = "test@brivasto.test";
    m_settings->wPassword = "secret";
    makeWindow();
    m_window->init();
    m_window->show();
    // Dropping out of this wait means the queue is signed in and has its presets, so the tools
    // open beside a working queue.
    QVERIFY(QTest::qWaitFor([&] { return m_queue->isLoggedIn() && !m_queue->presets().empty(); }, 20000));

    m_window->findChild<QAction *>(QStringLiteral("actionMP3_Encoder"))->trigger();
    m_window->findChild<QAction *>(QStringLiteral("actionLoudness_normalizer"))->trigger();
    m_window->findChild<QAction *>(QStringLiteral("actionLoudness_normalizer"))->trigger();
    const QList<dlgEncoder *> encoders = m_window->findChildren<dlgEncoder *>();
    const QList<dlgLoudness *> normalizers = m_window->findChildren<dlgLoudness *>();
    QCOMPARE(encoders.size(), 1);
    QCOMPARE(normalizers.size(), 2); // a new one for each use
    // Neither tool may be modal, as that would lock the main window while the queue runs.
    for (QDialog *dialog : {static_cast<QDialog *>(encoders.first()), static_cast<QDialog *>(normalizers.first())}) {
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
    QCOMPARE(encoders.first()->findChild<QComboBox *>(QStringLiteral("comboBox"))->currentText(),
             QStringLiteral("160"));

    // A file measured in the tool and a file through the queue, side by side.
    const QString song = m_files->filePath(QStringLiteral("song.wav"));
    QVERIFY(testwav::write(song, 2));
    dlgLoudness *normalizer = normalizers.first();
    // The tool's ceiling comes from the settings and goes back there.
    QCOMPARE(normalizer->truePeakCeiling(), m_settings->loudnessTruePeakCeiling);
    // The new ceiling is in the settings right after the change, without the dialog being closed
    // or confirmed.
    normalizer->findChild<QDoubleSpinBox *>(QStringLiteral("spinCeiling"))->setValue(-2.0);
    QCOMPARE(m_settings->loudnessTruePeakCeiling, -2.0);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(song)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Plays a real drag: the enter event comes first, then the drop with the same data.
    // sendEvent() delivers at once, so the events and the mime data can live on the stack.
    QCoreApplication::sendEvent(normalizer, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(normalizer, &drop);
    QVERIFY(m_queue->addFileToQueue(song, 10, m_files->filePath(QStringLiteral("song - out.wav")),
                                    QStringLiteral("101: Voice: clean"), FileOptions()));
    const QAbstractItemModel *rows = normalizer->findChild<QTableView *>(QStringLiteral("tableView"))->model();
    // The integrated column stays empty until the measurement is done. If it never fills, the text
    // of the result column goes into the failure message.
    QVERIFY2(QTest::qWaitFor([&] { return !rows->index(0, dlgLoudness::ColIntegrated).data().toString().isEmpty(); },
                            20000), qPrintable(rows->index(0, dlgLoudness::ColResult).data().toString()));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(m_files->filePath(QStringLiteral("song - out.wav"))); }, 30000));
    QVERIFY(normalizer->close());
    QVERIFY(encoders.first()->close());
    QVERIFY(!normalizer->isVisible());

    QString about;
    QTimer watch;
    // The About box blocks the trigger below in the same way as the log-in dialog, so the timer
    // reads its texts and accepts it from inside its event loop.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            about = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    watch.start(30);
    m_window->findChild<QAction *>(QStringLiteral("actionAbout"))->trigger();
    QCOMPARE(about, QStringLiteral("About|Brivasto desktop client \n\nVersion: v0.9.9.8"));
}

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestMainWindow)
#include "tst_ui_mainwindow.moc"
