/*
 * Tests a single queue card: its layouts, tint, painting, mouse signals, context menu, progress
 * bar and Delete key, and how little work it makes for the list around it. Values go in through
 * the card's setters and come out as child labels found by object name, size hints, pixels or
 * spied signals. The card makes its child lines late, and text or progress set before that is kept
 * until they exist. A slot with a _data partner runs once per row of that partner's table. Tests
 * that read laid-out geometry wait until the window is exposed, since positions are not settled
 * earlier.
 */
#include "ui/cardlineheights.h"
#include "cardpart.h"
#include "ui/qclickablelabel.h"
#include "ui/queuefilewidget.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

// Holds no fields: every test builds its own cards, on the stack or under a parent widget that
// deletes them, so one test leaves no card behind for the next.
class TestQueueFileWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newCard_placeholdersAndFullSize();
    void layouts_data();
    void layouts();
    void errorCardIs32PixelsTallerThanDone();
    void doneCard_twoExtraOutputsOnTwoLines();
    void tint_data();
    void tint();
    void paint_gradientFromLighterWindowToTint();
    void mouse_data();
    void mouse();
    void contextMenu_unknownFileOpensNoMenu();
    void contextMenu_visibleItemsInOrderAndTheirNames();
    void unchangedSettersCauseNoWork();
    void textChange_laysOutTheCardNotTheList();
    void unseenCards_makeNoLines_takeTheHeightOfAMeasuredOne();
    void bar_showsTheStep();
    void deleteKey_removesOnlyWhereTheMenuOffersIt_data();
    void deleteKey_removesOnlyWhereTheMenuOffersIt();

private:
    // Looks a text line up by object name. The names are part of what the tests rely on, so
    // renaming a label in the card breaks them.
    static QClickableLabel *label(QueueFileWidget &card, const char *name)
    {
        return cardPart<QClickableLabel>(&card, name);
    }
    // Calls the handler directly instead of sending a right click. The handler returns while the
    // menu is still open, so the menu can be found as a child of the card; the result is null when
    // none was made. Close the previous menu and wait for it to go first, or findChild may return
    // the old one.
    static QMenu *openMenu(QueueFileWidget &card)
    {
        card.customContextMenuRequestedHandler(QPoint(5, 5));
        return card.findChild<QMenu *>();
    }
};

using Names = QList<const char *>;
// Lets the list travel through a test table as a column type. The pointers refer to string
// literals, which live as long as the program, so rows can keep them without copying.
Q_DECLARE_METATYPE(Names)

void TestQueueFileWidget::newCard_placeholdersAndFullSize()
{
    QueueFileWidget card(2001, nullptr);
    QCOMPARE(card.fileID(), 2001);
    QCOMPARE(card.lastState, 1);
    QCOMPARE(card.sizeHint(), QSize(330, 170));
    QCOMPARE(label(card, "lblStatus")->text(), QStringLiteral("Status"));
    QCOMPARE(label(card, "lblDetails")->text(), QStringLiteral("Progress 43%"));
    QCOMPARE(label(card, "lblError")->text(), QStringLiteral("Error: Could not connect"));
    QCOMPARE(card.pauseItem.text, QStringLiteral("Pause"));
    QCOMPARE(card.removeItem.text, QStringLiteral("Remove/Cancel"));
    QVERIFY(card.pauseItem.visible && card.outputItem.visible && card.sourceItem.visible
            && card.removeItem.visible && card.submitItem.visible);
    // Hidden until a layout asks for them.
    QVERIFY(cardPart<QToolButton>(&card, "btnClose")->isHidden());
    QVERIFY(label(card, "lblAdditionalOutput")->isHidden());
    QVERIFY(label(card, "lblError")->isHidden());
    // isHidden() reads the widget's own flag and works on a card that was never shown, where
    // isVisible() would be false for every line.
    QVERIFY(!label(card, "lblSource")->isHidden());

    // File names are shown as they are, never as markup.
    card.setSource(QStringLiteral("<b>take.wav"));
    QCOMPARE(label(card, "lblSource")->textFormat(), Qt::PlainText);
}

// A height of -1 means that the row has no fixed figure, because the queue card's height follows
// the font; layouts() then checks a range instead. The shown and hidden lists of a row together
// name all the lines, so a line that stays on by mistake is caught too.
void TestQueueFileWidget::layouts_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<int>("height");
    QTest::addColumn<Names>("shown");
    QTest::addColumn<Names>("hidden");

    const Names queueLines{"lblStatus", "lblName", "lblDetails", "barProgress"};
    const Names unused{"lblPriority", "lblDebug", "btnClose", "btnDown", "btnUp"};
    QTest::newRow("done") << false << false << 68 << Names{"lblSource", "lblDestination"}
                          << queueLines + unused + Names{"lblError", "lblAdditionalOutput"};
    // 100 is the 68 of the done card plus 32 for the error line.
    QTest::newRow("error") << false << true << 100 << Names{"lblSource", "lblDestination", "lblError"}
                           << queueLines + unused + Names{"lblAdditionalOutput"};
    // Two lines of text and the bar, about half the height a queue card
    // had with every line: the paths are in its tooltip.
    QTest::newRow("queue") << true << false << -1 << queueLines
                           << unused + Names{"lblSource", "lblDestination", "lblError", "lblAdditionalOutput"};
}

void TestQueueFileWidget::layouts()
{
    QFETCH(bool, full);
    QFETCH(bool, isError);
    QFETCH(int, height);
    QFETCH(Names, shown);
    QFETCH(Names, hidden);

    QueueFileWidget card(1, nullptr);
    // Start from the other layout so every switch is exercised.
    if (full) {
        // Both arguments are true so that the error and extra output lines have been asked for,
        // and showFull() has something to hide again.
        card.showCompact(true, true);
        card.showFull();
    } else {
        card.showFull();
        card.showCompact(isError, false);
    }
    if (height < 0) {
        // The card's own figure replaces the -1, so the checks below compare the hint's width and
        // the maximum size with it. The range comes first: at most 90 pixels, and at least three
        // text lines of the details font, which leaves room for two lines of text and the bar.
        height = card.sizeHint().height();
        QVERIFY2(height <= 90, qPrintable(QString::number(height)));
        QVERIFY(height >= 3 * label(card, "lblDetails")->fontMetrics().height());
    }
    QCOMPARE(card.sizeHint(), QSize(330, height));
    // The maximum height equals the hint, so a layout can stretch the card sideways but not make
    // it taller.
    QCOMPARE(card.maximumSize(), QSize(1000000, height));
    QCOMPARE(card.sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (const char *name : shown)
        QVERIFY2(!cardPart<QWidget>(&card, name)->isHidden(), name);
    for (const char *name : hidden)
        QVERIFY2(cardPart<QWidget>(&card, name)->isHidden(), name);
}

// Compares heights given by a real layout, where layouts() only reads size hints.
void TestQueueFileWidget::errorCardIs32PixelsTallerThanDone()
{
    QWidget tab;
    auto *column = new QVBoxLayout(&tab);
    auto *done = new QueueFileWidget(1, &tab);
    auto *error = new QueueFileWidget(2, &tab);
    done->showCompact(false, false);
    error->showCompact(true, false);
    error->setError(QStringLiteral("Could not connect"));
    column->addWidget(done);
    column->addWidget(error);
    // The stretch takes the spare height of the 600 pixel tab. The difference measured below then
    // comes from the cards and not from how a layout shares out free space.
    column->addStretch();
    tab.resize(400, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    QCOMPARE(error->height() - done->height(), 32);
    QLabel *errorLine = label(*error, "lblError");
    QVERIFY(errorLine->isVisible());
    // A visible label may still be cut off by its parent, so its rectangle has to lie inside the
    // card as well.
    QVERIFY(error->rect().contains(errorLine->geometry()));
    QCOMPARE(errorLine->text(), QStringLiteral("Could not connect"));
}

void TestQueueFileWidget::doneCard_twoExtraOutputsOnTwoLines()
{
    QWidget tab;
    auto *column = new QVBoxLayout(&tab);
    auto *card = new QueueFileWidget(1, &tab);
    // The outputs are set before the layout is chosen, so showCompact() has to size the card for
    // text that is already there.
    card->setAdditionalOutputs({QStringLiteral("/music/a -16LUFS.wav"), QStringLiteral("/music/a.mp3")});
    card->showCompact(false, true);
    column->addWidget(card);
    column->addStretch();
    tab.resize(400, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    QLabel *outputs = label(*card, "lblAdditionalOutput");
    // Every path ends with a line break, the last one too, so two outputs give two breaks.
    QCOMPARE(outputs->text(), QStringLiteral("/music/a -16LUFS.wav\n/music/a.mp3\n"));
    QVERIFY(outputs->isVisible());
    // Both lines fit: the label got the room it asks for, inside the card.
    QVERIFY(outputs->height() >= 2 * outputs->fontMetrics().height());
    QVERIFY(outputs->height() >= outputs->sizeHint().height());
    QVERIFY(card->rect().contains(outputs->geometry()));
    // 68 is the height of a done card without extra outputs; the added lines may make it taller
    // but not shorter.
    QVERIFY(card->height() >= 68);
}

// Expected values follow one rule per channel: add the window colour and the tint value, clamp the
// sum to 0..255, then halve it, dropping the remainder. With the default flag the three values are
// ignored.
void TestQueueFileWidget::tint_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("useDefault");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("default on black") << QColor(0, 0, 0) << true << 0 << 0 << 0 << QColor(125, 125, 127);
    QTest::newRow("default ignores the values") << QColor(0, 0, 0) << true << 1 << 2 << 3 << QColor(125, 125, 127);
    QTest::newRow("done on black") << QColor(0, 0, 0) << false << 210 << 240 << 210 << QColor(105, 120, 105);
    // Red is 20 + 240 = 260, clamped to 255 and halved to 127. Green is 30 + 210 = 240, giving
    // 120, and blue is 40 + 210 = 250, giving 125.
    QTest::newRow("error on dark") << QColor(20, 30, 40) << false << 240 << 210 << 210 << QColor(127, 120, 125);
    QTest::newRow("sums clamp at 255") << QColor(50, 50, 50) << false << 210 << 240 << 210 << QColor(127, 127, 127);
    // Red is 20 - 100 = -80, which counts as 0. Green is exactly 0, and blue is 40 - 39 = 1, which
    // halves to 0.
    QTest::newRow("sums below 0 count as 0") << QColor(20, 30, 40) << false << -100 << -30 << -39 << QColor(0, 0, 0);
    // The halves of 1, 2 and 3 are 0, 1 and 1, so a version that rounds up fails here.
    QTest::newRow("integer halves") << QColor(1, 2, 3) << false << 0 << 0 << 0 << QColor(0, 1, 1);
}

void TestQueueFileWidget::tint()
{
    QFETCH(QColor, window);
    QFETCH(bool, useDefault);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(QColor, expected);

    QueueFileWidget card(1, nullptr);
    QPalette palette = card.palette();
    palette.setColor(QPalette::Window, window);
    card.setPalette(palette);
    card.setTint(false, 7, 7, 7); // move away from the value under test
    card.setTint(useDefault, r, g, b);
    QCOMPARE(card.tint(), expected);
}

void TestQueueFileWidget::paint_gradientFromLighterWindowToTint()
{
    QueueFileWidget card(1, nullptr);
    QPalette palette = card.palette();
    // The blue of 250 is chosen so that both ends of the gradient have to clamp: 250 + 10 at the
    // top and 250 + 210 in the tint.
    palette.setColor(QPalette::Window, QColor(40, 40, 250));
    card.setPalette(palette);
    card.setTint(false, 240, 210, 210);
    card.resize(330, 170);
    // grab() renders the card without a window on screen. The size is taken from the image because
    // on a scaled display it has more pixels than the 330 x 170 card.
    const QImage image = card.grab().toImage();
    const int w = image.width();
    const int h = image.height();

    // Allows 3 steps per channel, since the sampled rows lie just inside the frame, where the
    // gradient has already moved slightly from its end colour.
    auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
    };
    // Top: the window colour 10 lighter, blue clamped at 255.
    const QColor top = image.pixelColor(w / 2, 1);
    QVERIFY2(near(top, QColor(50, 50, 255)), qPrintable(top.name()));
    // Bottom: the tint, here (127, 125, 127).
    const QColor bottom = image.pixelColor(w / 2, h - 2);
    QVERIFY2(near(bottom, card.tint()), qPrintable(bottom.name()));
    // Red is 40 + 240, clamped to 255 and halved to 127; green is 250 / 2 = 125; blue is 460,
    // clamped and halved to 127.
    QCOMPARE(card.tint(), QColor(127, 125, 127));
    // The one-pixel frame on every edge.
    for (const QPoint p : {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)})
        QCOMPARE(image.pixelColor(p), QColor(Qt::darkGray));
}

// An empty target means the card itself. The label rows check that a press on a child line reaches
// the card's signal as well as the label's own.
void TestQueueFileWidget::mouse_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("free area") << QString();
    QTest::newRow("status label") << QStringLiteral("lblStatus");
    QTest::newRow("source label") << QStringLiteral("lblSource");
    QTest::newRow("error label") << QStringLiteral("lblError");
    QTest::newRow("priority label") << QStringLiteral("lblPriority");
    QTest::newRow("details label") << QStringLiteral("lblDetails");
    QTest::newRow("destination label") << QStringLiteral("lblDestination");
}

void TestQueueFileWidget::mouse()
{
    QFETCH(QString, target);

    QueueFileWidget card(2042, nullptr);
    card.showFull();
    // A new card has no priority to show, and the priority label row needs a widget with text that
    // can be pressed.
    card.setPriorityText(QStringLiteral("High Priority"));
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    QWidget *widget = target.isEmpty() ? &card : card.findChild<QWidget *>(target);
    QVERIFY(widget);
    // The free area: the bottom margin under the last line.
    const QPoint pos = target.isEmpty() ? QPoint(card.width() / 2, card.height() - 3) : QPoint();
    if (target.isEmpty())
        QCOMPARE(card.childAt(pos), nullptr);

    QSignalSpy clicks(&card, &QueueFileWidget::queueFileClick);
    std::unique_ptr<QSignalSpy> labelClicks;
    // The free area has no label signal to spy on, so the pointer stays null there and the last
    // check is skipped.
    if (auto *clickable = qobject_cast<QClickableLabel *>(widget))
        labelClicks = std::make_unique<QSignalSpy>(clickable, &QClickableLabel::clickedEx);

    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mousePress(widget, Qt::RightButton, {}, pos);
    QTest::mousePress(widget, Qt::MiddleButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::MiddleButton, {}, pos);

    // Five events go in and three signals come out: left press, right press and left double click.
    // The middle button gives none, neither for a press nor for a double click. The second value
    // is the Qt button number and the third tells a double click.
    const QList<QVariantList> expected{{2042, 1, false}, {2042, 2, false}, {2042, 1, true}};
    QCOMPARE(QList<QVariantList>(clicks), expected);
    if (labelClicks) {
        // The label reports the same three events without the file ID, which only the card adds.
        const QList<QVariantList> expectedLabel{{1, false}, {2, false}, {1, true}};
        QCOMPARE(QList<QVariantList>(*labelClicks), expectedLabel);
    }
}

void TestQueueFileWidget::contextMenu_unknownFileOpensNoMenu()
{
    QueueFileWidget card(7, nullptr);
    int asked = 0;
    // What the main window does for an ID it has no file for.
    connect(&card, &QueueFileWidget::queueFileContextMenuShow, this,
            [&](QueueFileWidget *sender, int fileID, bool &show) {
                // A failed check inside this lambda leaves the lambda and not the test. The count
                // is then not raised, so the check on asked below stops the test.
                QCOMPARE(sender, &card);
                QCOMPARE(fileID, 7);
                QVERIFY(show);
                ++asked;
                // The flag is passed by reference and the connection is direct, so the card reads
                // the answer as soon as its emit returns.
                show = false;
            });
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // Emits the widget's signal instead of calling the handler, which also proves that the two are
    // connected.
    Q_EMIT card.customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(asked, 1);
    QCOMPARE(card.findChild<QMenu *>(), nullptr);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestQueueFileWidget::contextMenu_visibleItemsInOrderAndTheirNames()
{
    QueueFileWidget card(9, nullptr);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QSignalSpy picked(&card, &QueueFileWidget::queueFileContextMenuClicked);

    // A Done file: no pause item, the submit item renamed.
    connect(&card, &QueueFileWidget::queueFileContextMenuShow, this, [](QueueFileWidget *sender, int, bool &) {
        // Runs while the card is asking, before the menu is built, so changes to the items show up
        // in this very menu.
        sender->pauseItem.visible = false;
        sender->submitItem.text = QStringLiteral("Submit again");
        sender->removeItem.text = QStringLiteral("Remove from list");
    });
    QMenu *menu = openMenu(card);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QStringList texts;
    QStringList data;
    for (QAction *action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        data << action->data().toString();
    }
    // With the pause item hidden its separator is gone too, so the menu does not start with a
    // line.
    QCOMPARE(texts, (QStringList{"Go to processed audio", "Go to source audio", "-", "Submit again", "-",
                                 "Remove from list"}));
    QCOMPARE(data, (QStringList{"mnuOpenOutput", "mnuOpenInput", "", "mnuReSubmit", "", "mnuRemove"}));
    // Index 3 counts the separators: two open items, one separator, then the submit item.
    menu->actions().at(3)->trigger();
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0), (QVariantList{QVariant::fromValue(&card), 9, QStringLiteral("mnuReSubmit")}));
    menu->close();
    QTRY_COMPARE(card.findChild<QMenu *>(), nullptr); // deletes itself once closed

    // Every item shown: each reports its own name.
    disconnect(&card, &QueueFileWidget::queueFileContextMenuShow, this, nullptr);
    // Disconnecting only stops further changes. The pause item stays hidden from the first part
    // and has to be switched on again by hand, while the renamed texts remain and do no harm here.
    card.pauseItem.visible = true;
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        // Needs a fresh menu for every pick, because a closed menu deletes itself.
        QMenu *full = openMenu(card);
        QVERIFY(full);
        const QList<QAction *> items = [full] {
            QList<QAction *> list;
            for (QAction *a : full->actions())
                if (!a->isSeparator())
                    list << a;
            return list;
        }();
        QCOMPARE(items.size(), 5);
        // The pause action carries mnuPauseResume as its data but is reported as mnuPause below,
        // so the reported name is not simply the action's data.
        QCOMPARE(items.at(0)->data().toString(), QStringLiteral("mnuPauseResume"));
        items.at(i)->trigger();
        names << picked.last().at(2).toString();
        full->close();
        // Waits for the deletion, or the next openMenu() could find this old menu.
        QTRY_COMPARE(card.findChild<QMenu *>(), nullptr);
    }
    QCOMPARE(names, (QStringList{"mnuPause", "mnuOpenOutput", "mnuOpenInput", "mnuReSubmit", "mnuRemove"}));
}

// Counts the events that mean real work: a relayout, a repaint, a re-polish.
class WorkCounter : public QObject
{
public:
    int count = 0;
    // Returns false so that every event still reaches its widget; the filter counts and does not
    // change what happens.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::UpdateRequest:
        case QEvent::Paint:
        case QEvent::StyleChange:
        case QEvent::PolishRequest:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
};

void TestQueueFileWidget::unchangedSettersCauseNoWork()
{
    QWidget list;
    auto *column = new QVBoxLayout(&list);
    auto *card = new QueueFileWidget(1, &list);
    column->addWidget(card);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Goes through the setters as a regular refresh would. Only the status differs between calls,
    // so any work counted later comes from a setter that ignored an unchanged value or from the
    // new status.
    auto tick = [card](const QString &status) {
        card->setStatus(status);
        card->setDetails(QStringLiteral("Uploading 43%"));
        card->setError(QString());
        card->setSource(QStringLiteral("/music/a.wav"));
        card->setDestination(QStringLiteral("/music/a-out.wav"));
        card->setPriorityText(QString());
        card->setDebugText(QString());
        card->setAdditionalOutputs({QStringLiteral("/music/a.mp3")});
        card->setStatusColor(QStringLiteral("blue"));
        card->setTint(true, 0, 0, 0);
        card->showFull();
    };
    tick(QStringLiteral("Running"));
    QCoreApplication::processEvents();
    // Lets the layout and paint events of the first round finish. Late ones would otherwise be
    // counted against the second round.
    QTest::qWait(50);

    WorkCounter counter;
    list.installEventFilter(&counter);
    for (QWidget *w : list.findChildren<QWidget *>())
        w->installEventFilter(&counter);
    tick(QStringLiteral("Running"));
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 0);

    // The counter does see a real change.
    tick(QStringLiteral("Post processing"));
    QCoreApplication::processEvents();
    QVERIFY(counter.count > 0);
}

void TestQueueFileWidget::textChange_laysOutTheCardNotTheList()
{
    // A list of thousands of cards must not be laid out again because one
    // card's progress text moved on.
    QWidget list;
    auto *column = new QVBoxLayout(&list);
    auto *card = new QueueFileWidget(1, &list);
    auto *below = new QueueFileWidget(2, &list);
    for (QueueFileWidget *c : {card, below}) {
        c->setSource(QStringLiteral("/music/the sessions/take one.wav"));
        c->showFull();
        column->addWidget(c);
    }
    list.resize(500, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCoreApplication::processEvents();

    // The filter sits on the list alone. A layout request delivered to the card is expected and
    // not counted, while one that climbs to the list is.
    int listRequests = 0;
    struct Counter : QObject
    {
        int &count;
        explicit Counter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } counter(listRequests);
    list.installEventFilter(&counter);
    const QRect belowGeometry = below->geometry();

    card->setStatus(QStringLiteral("Running"));
    card->setDetails(QStringLiteral("Uploading 43%"));
    card->setError(QStringLiteral("Could not connect"));
    QTest::qWait(20); // the card's own request, and whatever that posts
    QCOMPARE(listRequests, 0);
    QCOMPARE(below->geometry(), belowGeometry);
    // The card itself has placed its line for the new text.
    QLabel *details = label(*card, "lblDetails");
    QCOMPARE(details->text(), QStringLiteral("Uploading 43%"));
    // A label that kept its old, shorter place would have less width than it now asks for.
    QVERIFY(details->width() >= details->sizeHint().width());
    QVERIFY(card->rect().contains(details->geometry()));
    // The status too, which sits in a row of its own ("Status" was shorter).
    QLabel *status = label(*card, "lblStatus");
    QVERIFY2(status->width() >= status->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(status->width()).arg(status->sizeHint().width())));

    // Nor does a name wider than the card: the card keeps its size, cuts
    // the line at its edge and shows it whole as a tooltip.
    const QSize size = card->size();
    // At 204 characters the name is far wider than the 500 pixel list.
    const QString longName = QString(200, QLatin1Char('a')) + QStringLiteral(".wav");
    card->setName(longName);
    QTest::qWait(20);
    QCOMPARE(listRequests, 0);
    QCOMPARE(card->size(), size);
    // The minimum width stays at 330 whatever the text, which keeps a long name from widening the
    // list.
    QCOMPARE(card->minimumSizeHint(), QSize(330, size.height()));
    QLabel *name = label(*card, "lblName");
    // The event is sent to the card with a position over the name, so it is the card that picks
    // the text by the line under the pointer.
    QHelpEvent help(QEvent::ToolTip, name->geometry().center(), card->mapToGlobal(name->geometry().center()));
    QCoreApplication::sendEvent(card, &help);
    QTRY_COMPARE(QToolTip::text(), longName);
    QToolTip::hideText();
    // Hiding a tooltip takes a moment. The old text has to be gone before the next one is checked.
    QTRY_VERIFY(QToolTip::text().isEmpty());
    // Elsewhere the queue card shows the whole paths it has no room for.
    card->setDestination(QStringLiteral("/music/out/take one.wav"));
    QHelpEvent shortLine(QEvent::ToolTip, details->geometry().center(),
                         card->mapToGlobal(details->geometry().center()));
    QCoreApplication::sendEvent(card, &shortLine);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Source: /music/the sessions/take one.wav\n"
                                                  "Destination: /music/out/take one.wav"));
    QToolTip::hideText();
}

// The bar runs from 0 to 1000, so 420 stands for 42 percent. Values outside are brought into
// range: -1 shows as 0 and 5000 as 1000.
void TestQueueFileWidget::bar_showsTheStep()
{
    QueueFileWidget card(1, nullptr);
    card.setProgress(420); // before the bar is made: kept
    card.showFull();
    card.ensureLines();
    auto *bar = cardPart<QProgressBar>(&card, "barProgress");
    QVERIFY(!bar->isHidden());
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 420);
    card.setProgress(-1); // the step cannot say how far it is: no animation
    // The maximum must not drop to 0, since a QProgressBar with equal ends of 0 switches to its
    // moving busy display.
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 0);
    card.setProgress(5000);
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 1000);
    card.showCompact(false, false);
    QVERIFY(bar->isHidden());
}

// Delete follows the same visibility flag as the remove item of the menu, and a held modifier
// blocks it even where removing is offered.
void TestQueueFileWidget::deleteKey_removesOnlyWhereTheMenuOffersIt_data()
{
    QTest::addColumn<bool>("offered");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("removed");
    QTest::newRow("offered") << true << int(Qt::NoModifier) << true;
    QTest::newRow("not offered (running)") << false << int(Qt::NoModifier) << false;
    QTest::newRow("with a modifier") << true << int(Qt::ShiftModifier) << false;
}

void TestQueueFileWidget::deleteKey_removesOnlyWhereTheMenuOffersIt()
{
    QFETCH(bool, offered);
    QFETCH(int, modifiers);
    QFETCH(bool, removed);
    QueueFileWidget card(7, nullptr);
    connect(&card, &QueueFileWidget::queueFileContextMenuShow, this,
            [offered](QueueFileWidget *sender, int, bool &) { sender->removeItem.visible = offered; },
            Qt::DirectConnection);
    QStringList clicked;
    connect(&card, &QueueFileWidget::queueFileContextMenuClicked, this,
            [&clicked](QueueFileWidget *, int fileId, const QString &name) {
                clicked << QStringLiteral("%1 %2").arg(fileId).arg(name);
            });
    // Strong focus lets the card take the keyboard by click or Tab; without focus the key would
    // not reach it in a real window.
    QCOMPARE(card.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&card, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked, removed ? QStringList{QStringLiteral("7 mnuRemove")} : QStringList());
}

// The generated main() runs the slots in the order of their declaration, so the test defined below
// still runs before bar_showsTheStep().
QTEST_MAIN(TestQueueFileWidget)
#include "tst_ui_queuefilewidget.moc"

void TestQueueFileWidget::unseenCards_makeNoLines_takeTheHeightOfAMeasuredOne()
{
    // Under a style sheet that makes the lines taller: the figure must be
    // the one of polished lines, as the card has them once shown.
    QWidget list;
    list.setStyleSheet(QStringLiteral("QToolButton { padding: 9px; } QLabel { padding: 3px; }"));
    auto *column = new QVBoxLayout(&list);
    // All three cards share this one store of heights. A figure measured by one card can then
    // serve the others of the same shape.
    const auto heights = std::make_shared<CardLineHeights>();
    QList<QueueFileWidget *> cards;
    for (int id = 1; id <= 3; ++id) {
        auto *card = new QueueFileWidget(id, &list);
        card->setLineHeights(heights);
        card->setSource(QStringLiteral("/music/take %1.wav").arg(id));
        column->addWidget(card);
        cards << card;
    }
    column->addStretch();
    // The line break gives this card a taller details line, so it must not take the figure stored
    // for the other two.
    cards[2]->setDetails(QStringLiteral("Uploading\n43%")); // another shape: two lines

    // The order matters: the first card has to be asked before the second, or the second would be
    // the one that measures and makes its lines.
    const int measured = cards[0]->minimumSizeHint().height(); // the first of its shape measures
    QCOMPARE(cards[1]->minimumSizeHint().height(), measured);
    QVERIFY(cards[1]->findChildren<QWidget *>().isEmpty()); // and the next makes nothing
    const int twoLines = cards[2]->minimumSizeHint().height();
    QVERIFY(twoLines > measured);

    // Shown, the cards measure their own lines: the same figures.
    list.resize(400, 800);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCoreApplication::processEvents();
    // If the stored figure differed from the one measured on screen, cards would change height as
    // they come into view and the list would jump.
    QCOMPARE(cards[0]->minimumSizeHint().height(), measured);
    QCOMPARE(cards[1]->minimumSizeHint().height(), measured);
    QCOMPARE(cards[2]->minimumSizeHint().height(), twoLines);
    QCOMPARE(label(*cards[1], "lblSource")->text(), QStringLiteral("/music/take 2.wav"));
    QVERIFY(label(*cards[1], "lblSource")->isVisible()); // no layout mode yet: every line
    QVERIFY(cardPart<QToolButton>(cards[1], "btnDown")->height() >= 18); // the padding took
}
