#include "cardpart.h"
#include "ui/cardcolumn.h"
#include "ui/cardlistlayout.h"
#include "ui/queuecards.h"
#include "ui/queuefilewidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

// The lists the queue cards sit in, with more cards than QVBoxLayout's own
// pass is used for: where the cards go, which of them are shown, and the
// order in which a tick's changes arrive.
class TestUiCardLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void longColumn_placesCardsAsQVBoxLayoutDoes_data();
    void longColumn_placesCardsAsQVBoxLayoutDoes();
    void column_showsOnlyTheCardsNearTheVisiblePart();
    void queueCards_largeBatchesArriveInOrder();
};

namespace {

// A scroll area as the main window's form has them: its widget, a layout,
// and in it the (empty) layout the cards go into.
struct ListArea
{
    QScrollArea scroll;
    QWidget *contents = new QWidget;
    QVBoxLayout *cards = new QVBoxLayout;

    ListArea(QWidget *parent, const char *name)
        : scroll(parent)
    {
        auto *outer = new QGridLayout(contents);
        cards->setObjectName(QLatin1String(name));
        outer->addLayout(cards, 0, 0);
        scroll.setWidgetResizable(true);
        scroll.setWidget(contents);
    }
};

// A card in one of the looks a list holds: new (no layout mode yet), the
// queue list's full layout, Done with extra outputs, Error.
QueueFileWidget *makeCard(int id, QWidget *parent)
{
    auto *card = new QueueFileWidget(id, parent);
    card->setSource(QStringLiteral("/music/take %1.wav").arg(id));
    card->setDestination(QStringLiteral("/music/take %1 - Unchanged.wav").arg(id));
    switch (id % 4) {
    case 1:
        card->showFull();
        break;
    case 2:
        card->setAdditionalOutputs({QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.mp3")});
        card->showCompact(false, true);
        break;
    case 3:
        card->setError(QStringLiteral("500 - Internal Server Error"));
        card->showCompact(true, false);
        break;
    default:
        break;
    }
    return card;
}

} // namespace

void TestUiCardLists::longColumn_placesCardsAsQVBoxLayoutDoes_data()
{
    QTest::addColumn<bool>("alignTop");
    QTest::newRow("queue list") << false;
    QTest::newRow("finished files' tab") << true;
}

void TestUiCardLists::longColumn_placesCardsAsQVBoxLayoutDoes()
{
    QFETCH(bool, alignTop);
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto plain = std::make_unique<ListArea>(&window, "plain");
    auto fast = std::make_unique<ListArea>(&window, "fast");
    row->addWidget(&plain->scroll);
    row->addWidget(&fast->scroll);
    CardColumn column(fast->cards);
    QCOMPARE(column.layout()->objectName(), QStringLiteral("fast"));
    QVBoxLayout *reference = plain->cards;
    if (alignTop) {
        reference->setAlignment(Qt::AlignTop);
        column.layout()->setAlignment(Qt::AlignTop);
    }

    std::vector<QueueFileWidget *> plainCards;
    std::vector<QueueFileWidget *> fastCards;
    const auto add = [&](int id) {
        QueueFileWidget *card = makeCard(id, plain->contents);
        // As the column keeps them: hidden, in their place.
        QSizePolicy policy = card->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        card->setSizePolicy(policy);
        card->hide();
        reference->addWidget(card);
        plainCards.push_back(card);
        card = makeCard(id, column.area());
        column.append(card);
        fastCards.push_back(card);
    };
    const auto compare = [&] {
        QCOMPARE(fast->contents->size(), plain->contents->size());
        QCOMPARE(fastCards.size(), plainCards.size());
        for (std::size_t i = 0; i < plainCards.size(); ++i)
            QCOMPARE(fastCards[i]->geometry(), plainCards[i]->geometry());
    };

    for (int id = 0; id < 150; ++id)
        add(id);
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    compare();

    // Some leave from the middle, more come at the end.
    std::vector<QWidget *> leaving;
    for (std::size_t i = 40; i < 60; ++i) {
        reference->removeWidget(plainCards[i]);
        delete plainCards[i];
        leaving.push_back(fastCards[i]);
    }
    std::sort(leaving.begin(), leaving.end());
    column.take(leaving);
    for (QWidget *card : leaving)
        delete card;
    plainCards.erase(plainCards.begin() + 40, plainCards.begin() + 60);
    fastCards.erase(fastCards.begin() + 40, fastCards.begin() + 60);
    for (int id = 150; id < 170; ++id)
        add(id);
    // And the window changes its width.
    window.resize(700, 400);
    QTest::qWait(20);
    compare();
}

void TestUiCardLists::column_showsOnlyTheCardsNearTheVisiblePart()
{
    QWidget window;
    auto *box = new QVBoxLayout(&window);
    ListArea list(&window, "verticalLayout");
    box->addWidget(&list.scroll);
    CardColumn column(list.cards);
    std::vector<QueueFileWidget *> cards;
    for (int id = 0; id < 200; ++id) {
        cards.push_back(new QueueFileWidget(id, column.area()));
        cards.back()->showFull();
        column.append(cards.back());
    }
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Shown: the cards that overlap the visible part or the height of it
    // above and below; every other card is hidden and keeps its place.
    const auto check = [&] {
        const QWidget *viewport = list.scroll.viewport();
        const QRect visible(column.area()->mapFrom(viewport, QPoint(0, 0)), viewport->size());
        const QRect near = visible.adjusted(0, -visible.height(), 0, visible.height());
        int shown = 0;
        for (QueueFileWidget *card : cards) {
            const bool wanted = card->geometry().intersects(near);
            if (card->isHidden() == wanted)
                return false;
            shown += wanted ? 1 : 0;
            if (card->geometry().height() != card->sizeHint().height())
                return false;
        }
        return shown > 0 && shown < 40;
    };
    QTRY_VERIFY(check());
    QVERIFY(!cards.front()->isHidden());
    QVERIFY(cards.back()->isHidden());
    const QRect lastPlace = cards.back()->geometry();

    list.scroll.verticalScrollBar()->setValue(list.scroll.verticalScrollBar()->maximum() / 2);
    QVERIFY(check()); // at once, before anything is painted
    QVERIFY(cards.front()->isHidden());
    QCOMPARE(cards.back()->geometry(), lastPlace);

    list.scroll.verticalScrollBar()->setValue(list.scroll.verticalScrollBar()->maximum());
    QVERIFY(check());
    QVERIFY(!cards.back()->isHidden());
}

void TestUiCardLists::queueCards_largeBatchesArriveInOrder()
{
    QWidget window;
    auto *box = new QVBoxLayout(&window);
    ListArea queue(&window, "verticalLayout");
    ListArea done(&window, "verticalLayoutDone");
    ListArea error(&window, "verticalLayoutError");
    auto *tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, QStringLiteral("Done"));
    tabs->addTab(new QWidget, QStringLiteral("Error"));
    for (QScrollArea *area : {&queue.scroll, &done.scroll, &error.scroll})
        box->addWidget(area);
    box->addWidget(tabs);
    QueueCards cards(&window, queue.cards, done.cards, error.cards, tabs, nullptr);
    window.resize(600, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // More new cards than one batch makes, then a tick that moves some.
    const int count = 600;
    std::vector<CardChange> first;
    for (int id = 1; id <= count; ++id) {
        CardChange change;
        change.fileId = id;
        change.created = true;
        change.status = QStringLiteral("Waiting");
        change.source = QStringLiteral("/music/%1.wav").arg(id);
        change.destination = QStringLiteral("/music/%1-out.wav").arg(id);
        first.push_back(change);
    }
    cards.apply(first);
    QVERIFY(cards.find(1));
    std::vector<CardChange> second(3);
    second[0].fileId = 2;
    second[0].enteredState = 6;
    second[0].move = CardChange::Move::ToDoneTab;
    second[1].fileId = 3;
    second[1].enteredState = 7;
    second[1].error = QStringLiteral("500");
    second[1].move = CardChange::Move::ToErrorTab;
    second[2].fileId = 4;
    second[2].details = QStringLiteral("Uploading 10%");
    cards.apply(second);
    // A card taken away before it was made is never made.
    cards.remove(std::vector<int>{count});

    QTRY_VERIFY(cards.find(count - 1));
    QTest::qWait(50);
    QVERIFY(!cards.find(count));
    QVBoxLayout *queueList = cards.queueList();
    QCOMPARE(queueList->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(queueList->count(), count - 3);
    int expected = 1;
    for (int i = 0; i < queueList->count(); ++i, ++expected) {
        while (expected == 2 || expected == 3)
            ++expected;
        const auto *card = qobject_cast<QueueFileWidget *>(queueList->itemAt(i)->widget());
        QVERIFY(card);
        QCOMPARE(card->fileID(), expected);
    }
    QCOMPARE(cards.doneTab()->indexOf(cards.find(2)), 0);
    QCOMPARE(cards.find(2)->lastState, 6);
    QCOMPARE(cards.errorTab()->indexOf(cards.find(3)), 0);
    QCOMPARE(cardPart(cards.find(3), "lblError")->text(), QStringLiteral("500"));
    QCOMPARE(cardPart(cards.find(4), "lblDetails")->text(), QStringLiteral("Uploading 10%"));

    // Sent back to the queue list: it goes to the end, after cards that
    // the same tick makes.
    std::vector<CardChange> third(2);
    third[0].fileId = 3;
    third[0].enteredState = 1;
    third[0].error = QString();
    third[0].move = CardChange::Move::ToQueueList;
    third[1].fileId = count + 1;
    third[1].created = true;
    cards.apply(third);
    QTRY_VERIFY(cards.find(count + 1));
    QCOMPARE(queueList->indexOf(cards.find(3)), count - 3);
    QCOMPARE(queueList->indexOf(cards.find(count + 1)), count - 2);
    QCOMPARE(cards.errorTab()->count(), 0);
}

QTEST_MAIN(TestUiCardLists)
#include "tst_ui_cardlists.moc"
