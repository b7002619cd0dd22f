// The keyboard focus can be seen under the dark theme on every kind of
// control the windows and dialogs use.
#include "ui/queuefilewidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>

using MakeControl = std::function<QWidget *(QWidget *parent)>;
// Lets Qt's meta-type system hold the function type, which addColumn() and QFETCH need; it has to
// stand before their first use.
Q_DECLARE_METATYPE(MakeControl)

class TestDarkFocus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void focus_changesWhatIsDrawn_data();
    void focus_changesWhatIsDrawn();
};

void TestDarkFocus::initTestCase()
{
    QFile css(QStringLiteral(":/css/dark-style.css"));
    QVERIFY(css.open(QIODevice::ReadOnly | QIODevice::Text));
    // Set on the application, so it reaches each window created later. If the file cannot be
    // opened, initTestCase() fails and Qt Test runs none of the rows.
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
}

void TestDarkFocus::focus_changesWhatIsDrawn_data()
{
    QTest::addColumn<MakeControl>("make");
    // Only the maker is stored in the row. The control itself is created in the test, as a child
    // of that test's window, which then deletes it.
    const auto add = [](const char *name, MakeControl make) { QTest::newRow(name) << make; };
    add("push button", [](QWidget *p) { return new QPushButton(QStringLiteral("OK"), p); });
    add("tool button", [](QWidget *p) {
        auto *button = new QToolButton(p);
        button->setText(QStringLiteral("Browse"));
        button->setFocusPolicy(Qt::StrongFocus);
        return button;
    });
    add("check box", [](QWidget *p) { return new QCheckBox(QStringLiteral("Hide when closed"), p); });
    add("radio button", [](QWidget *p) { return new QRadioButton(QStringLiteral("Replace"), p); });
    add("line edit", [](QWidget *p) { return new QLineEdit(QStringLiteral("demo@brivasto.test"), p); });
    add("combo box", [](QWidget *p) {
        auto *combo = new QComboBox(p);
        combo->addItem(QStringLiteral("101: Voice: clean"));
        return combo;
    });
    add("list", [](QWidget *p) {
        auto *list = new QListView(p);
        // A view does not own its model, so the list is made its parent to have it deleted too.
        list->setModel(new QStringListModel({QStringLiteral("take.wav: Waiting")}, list));
        return list;
    });
    // Without a model there is no row to mark, so the view itself has to look different.
    add("tree", [](QWidget *p) { return new QTreeView(p); });
    add("queue card", [](QWidget *p) {
        auto *card = new QueueFileWidget(1, p);
        card->showFull();
        return card;
    });
}

void TestDarkFocus::focus_changesWhatIsDrawn()
{
    QFETCH(MakeControl, make);
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    // Holds the focus first, so that both pictures are taken in the same active window and only
    // the focus moves.
    auto *other = new QLineEdit(&window);
    QWidget *control = make(&window);
    row->addWidget(other);
    row->addWidget(control);
    window.resize(500, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A widget reports hasFocus() only while its window is the active one.
    QApplication::setActiveWindow(&window);

    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    // Grabs again on each try, which leaves time for a repaint that comes late.
    QTRY_VERIFY(control->grab().toImage() != without);
}

QTEST_MAIN(TestDarkFocus)
#include "tst_ui_darkfocus.moc"
