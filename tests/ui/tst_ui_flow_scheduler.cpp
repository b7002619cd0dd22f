#include "cardpart.h"
#include "flowrig.h"
#include "windowtestkit.h"

#include "engine/cardmirror.h"

#include <QJsonArray>
#include <QLabel>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <thread>

// The queue tick's moves of the cards, its tab titles and its tray notice.
class TestUiFlowScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void errorFile_toErrorTab_andBackToQueueWhenSubmittedAgain();
    void twoFilesDoneInOneTick_countTwoAndOneNotice();
    void notice_waitsWhileAFileIsRunning();
    void manyNewFiles_getTheirCardsOverSeveralTicks();
    void tick_wokenByChangesAndAsleepBetween();
};

namespace {

QString labelText(QueueFileWidget *card, const char *name)
{
    const auto *label = cardPart(card, name);
    return label ? label->text() : QString();
}

QString statusStyle(QueueFileWidget *card)
{
    return cardPart(card, "lblStatus")->styleSheet();
}

bool inLayout(MainWindow &window, const char *layout, QWidget *card)
{
    const auto *found = window.findChild<QVBoxLayout *>(QLatin1String(layout));
    return found && found->indexOf(card) >= 0;
}

QString tabTitle(MainWindow &window, int index)
{
    return window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->tabText(index);
}

} // namespace

void TestUiFlowScheduler::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // See tst_ui_mainwindow: no pool thread lives across the service's fork.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

void TestUiFlowScheduler::errorFile_toErrorTab_andBackToQueueWhenSubmittedAgain()
{
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("noisy.wav"));
    const QByteArray original = FlowRig::contents(source);
    FileOptions options;
    options.preProcessing_Arguments = QStringLiteral("nredOp00: -fake fail");
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("noisy-out.wav")), options);
    QVERIFY(file);

    QVERIFY(rig.tickUntilCardState(file, FileState::Error));
    QueueFileWidget *card = rig.card(file->fileId);
    QVERIFY(inLayout(*rig.window, "verticalLayoutError", card));
    QVERIFY(!inLayout(*rig.window, "verticalLayout", card));
    QVERIFY(statusStyle(card).contains(QLatin1String("red")));
    QVERIFY2(labelText(card, "lblError").startsWith(QLatin1String("Error pre processing: ")),
             qPrintable(labelText(card, "lblError")));
    QVERIFY(cardPart(card, "lblError")->isVisibleTo(card));
    QCOMPARE(tabTitle(*rig.window, 0), QStringLiteral("Done"));
    QCOMPARE(tabTitle(*rig.window, 1), QStringLiteral("Error (1)"));
    QCOMPARE(rig.notices, QStringList{QStringLiteral("Audio files ready|\nErrors: 1")});
    // The submitted file is untouched and the reserved work file is gone.
    QCOMPARE(FlowRig::contents(source), original);
    QVERIFY2(rig.leftovers(QStringLiteral(".temp")).isEmpty(), qPrintable(rig.leftovers(".temp").join(',')));

    // Signed out, no pass takes the file on before the tick has seen it
    // Waiting again.
    QVERIFY(rig.queue->logOut());
    QVERIFY(rig.tickUntil([&] { return rig.queue->state() == ManagerState::WaitingForLoginInfo; }));
    rig.window->on_queueFileContextMenuClicked(card, file->fileId, QStringLiteral("mnuReSubmit"));
    QCOMPARE(file->state(), int(FileState::Waiting));
    rig.tick();
    QCOMPARE(card->lastState, int(FileState::Waiting));
    QVERIFY(inLayout(*rig.window, "verticalLayout", card));
    QVERIFY(!inLayout(*rig.window, "verticalLayoutError", card));
    QVERIFY(statusStyle(card).contains(QLatin1String("blue")));
    QCOMPARE(labelText(card, "lblError"), QString());
    QCOMPARE(labelText(card, "lblStatus"), QStringLiteral("Waiting"));
    QVERIFY(cardPart(card, "lblStatus")->isVisibleTo(card));
    QVERIFY(cardPart(card, "lblDetails")->isVisibleTo(card));
    QCOMPARE(labelText(card, "lblSource"), source);
}

void TestUiFlowScheduler::twoFilesDoneInOneTick_countTwoAndOneNotice()
{
    FlowRig rig;
    QVERIFY(rig.start(2));
    QueuedFile *first = rig.add(rig.makeWav(QStringLiteral("a.wav"), 1), rig.path(QStringLiteral("a-out.wav")),
                                FileOptions());
    QueuedFile *second = rig.add(rig.makeWav(QStringLiteral("b.wav"), 1), rig.path(QStringLiteral("b-out.wav")),
                                 FileOptions());
    QVERIFY(first && second);
    rig.tick(); // the cards
    QVERIFY(rig.card(first->fileId) && rig.card(second->fileId));

    // Both files are carried to Done by the local stages and passes alone,
    // so that the next tick is the first to see either finished.
    QElapsedTimer clock;
    clock.start();
    while (first->state() != FileState::Done || second->state() != FileState::Done) {
        QVERIFY2(clock.elapsed() < 30000, first->stateName());
        rig.runStages(first);
        rig.runStages(second);
        std::thread pass([&] { rig.queue->processQueue(false, false); });
        pass.join();
        QTest::qWait(20);
    }
    QVERIFY(rig.notices.isEmpty());

    rig.tick();
    QCOMPARE(rig.card(first->fileId)->lastState, int(FileState::Done));
    QCOMPARE(rig.card(second->fileId)->lastState, int(FileState::Done));
    QCOMPARE(tabTitle(*rig.window, 0), QStringLiteral("Done (2)"));
    QCOMPARE(tabTitle(*rig.window, 1), QStringLiteral("Error"));
    QCOMPARE(rig.notices, QStringList{QStringLiteral("Audio files ready|\nFiles processed: 2")});
    rig.tick();
    QCOMPARE(rig.notices.size(), 1);
    // The titles keep their numbers after the notice.
    QCOMPARE(tabTitle(*rig.window, 0), QStringLiteral("Done (2)"));
}

void TestUiFlowScheduler::notice_waitsWhileAFileIsRunning()
{
    FlowRig rig;
    // The first job outlasts the second file's way to the service.
    QVERIFY(rig.start(2, 1.5));
    QueuedFile *quick = rig.add(rig.makeWav(QStringLiteral("quick.wav"), 1), rig.path(QStringLiteral("quick-out.wav")),
                                FileOptions());
    QVERIFY(quick);
    // Running comes before the upload; the job time is fixed when the job
    // is made, at the end of the upload.
    QVERIFY(rig.tickUntil([&] { return rig.service->state().value(QStringLiteral("jobs")).toArray().size() == 1; }));
    QVERIFY(rig.service->setJobSeconds(4));
    QueuedFile *slow = rig.add(rig.makeWav(QStringLiteral("slow.wav"), 1), rig.path(QStringLiteral("slow-out.wav")),
                               FileOptions());
    QVERIFY(slow);
    QVERIFY(rig.tickUntil([&] { return slow->state() == FileState::Running; }));

    QVERIFY(rig.tickUntilCardState(quick, FileState::Done));
    QCOMPARE(slow->state(), int(FileState::Running));
    QVERIFY(rig.notices.isEmpty());
    QCOMPARE(tabTitle(*rig.window, 0), QStringLiteral("Done (1)"));
    // The batch in the status bar.
    auto *batch = rig.window->findChild<QLabel *>(QStringLiteral("lblBatchProgress"));
    QVERIFY(batch && !batch->isHidden());
    QVERIFY2(batch->text().startsWith(QStringLiteral("1 of 2 files done")), qPrintable(batch->text()));
    // Seen while it runs: the slow job may end now.
    QVERIFY(rig.tickUntil([&] { return rig.service->state().value(QStringLiteral("jobs")).toArray().size() == 2; }));
    QVERIFY(rig.service->finishJobs());

    // One notice for the batch, once nothing waits or runs any more, with
    // the batch's counts; the tab title counts every card in the tab.
    QVERIFY(rig.tickUntilCardState(slow, FileState::Done));
    QCOMPARE(rig.notices, QStringList{QStringLiteral("Audio files ready|\nFiles processed: 2")});
    QCOMPARE(tabTitle(*rig.window, 0), QStringLiteral("Done (2)"));
    QVERIFY(batch->isHidden());
}

void TestUiFlowScheduler::manyNewFiles_getTheirCardsOverSeveralTicks()
{
    // A large drop must not freeze the window in one long tick: cards come
    // a batch per tick, in list order, until every file has one.
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("many.wav"), 1);
    const int count = CardMirror::maxNewCardsPerTick + 70;
    std::vector<QueuedFile *> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(rig.add(source, rig.path(QStringLiteral("many-out%1.wav").arg(i)), FileOptions()));
        QVERIFY(files.back());
    }
    const auto cards = [&rig] { return int(rig.window->findChildren<QueueFileWidget *>().size()); };
    rig.tick();
    QVERIFY(cards() > 0);
    QVERIFY(cards() < count);
    QVERIFY(rig.card(files.front()->fileId));
    QVERIFY(rig.tickUntil([&] { return cards() == count; }, 10000));
    QVERIFY(rig.card(files.back()->fileId));
    // In list order, in the queue list.
    auto *queueList = rig.window->findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    QCOMPARE(queueList->count(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(queueList->itemAt(i)->widget(), rig.card(files[std::size_t(i)]->fileId));
}

QTEST_MAIN(TestUiFlowScheduler)
void TestUiFlowScheduler::tick_wokenByChangesAndAsleepBetween()
{
    windowtest::SignedInWindow rig;
    QVERIFY2(rig.start(), qPrintable(rig.error));
    auto *queueTimer = rig.window->findChild<QTimer *>(QStringLiteral("tmrQueueManager"));
    QVERIFY(queueTimer);
    // Signed in with nothing queued: nothing for the tick to follow.
    QTRY_VERIFY(!queueTimer->isActive());

    const QString source = rig.file(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(source, 1, 1));
    QueuedFile *file = rig.queue->addFileToQueue(source, 10, rig.file(QStringLiteral("take-out.wav")),
                                                 QStringLiteral("103: Unchanged"), FileOptions());
    QVERIFY(file);
    // The file, its session and its stages wake the tick at each step.
    QTRY_VERIFY_WITH_TIMEOUT(rig.window->findQueueWidget(file->fileId)
                                 && rig.window->findQueueWidget(file->fileId)->lastState == FileState::Done,
                             30000);
    QTRY_VERIFY(!queueTimer->isActive());
}

#include "tst_ui_flow_scheduler.moc"
