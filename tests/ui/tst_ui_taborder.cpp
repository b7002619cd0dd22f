// Tab reaches every control of each dialog, in reading order: row by row
// from the top, left to right within a row.
#include "ui/dlgaddfile.h"
#include "ui/dlgaddmultplefiles.h"
#include "ui/dlgencoder.h"
#include "ui/dlglogin.h"
#include "ui/dlgsetupwindow.h"
#include "app/scanpath.h"
#include "app/settings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using MakeDialog = std::function<QDialog *()>;
// The data table stores each factory as a MakeDialog value, and QFETCH can only read back a type
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(MakeDialog)

namespace {

// A page of a tab widget that is not current is hidden, so its controls drop out here.
// Qt::StrongFocus contains the TabFocus bit and passes; Qt::ClickFocus does not. A widget with a
// focus proxy hands the focus on and would never show up as the focus widget itself.
bool takesTab(const QWidget *widget, const QWidget *dialog)
{
    return widget->isVisibleTo(dialog) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
        && !widget->focusProxy();
}

// Controls sit in different parents, so their positions compare only after mapping to the dialog's
// coordinates.
QRect placeIn(const QWidget *widget, const QWidget *dialog)
{
    return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
}

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// a comes before b in reading order: a row above, or the same row and left.
bool readsBefore(const QRect &a, const QRect &b)
{
    // The vertical spans must overlap: 10 to 30 and 25 to 45 share a row, 10 to 30 and 30 to 50 do
    // not. The relation is not transitive, so it suits neighbouring pairs rather than sorting.
    const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
    return sameRow ? a.left() <= b.left() : a.center().y() < b.center().y();
}

} // namespace

class TestTabOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tab_reachesEveryControlInReadingOrder_data();
    void tab_reachesEveryControlInReadingOrder();
};

void TestTabOrder::tab_reachesEveryControlInReadingOrder_data()
{
    QTest::addColumn<MakeDialog>("make");
    QTest::addColumn<int>("page"); // of the dialog's tab widget; -1: none
    QTest::newRow("log-in") << MakeDialog([] { return new dlgLogin; }) << -1;
    QTest::newRow("add file") << MakeDialog([] {
        auto *dialog = new dlgAddFile;
        dialog->setup(QStringLiteral("/music/take.wav"), QStringLiteral("/music/take - {presetName}.wav"),
                      {"101: Voice: clean"}, std::string());
        return dialog;
    }) << -1;
    QTest::newRow("new files") << MakeDialog([] { return new DlgAddMultpleFiles(nullptr, true); }) << -1;
    QTest::newRow("MP3 tool") << MakeDialog([] { return new dlgEncoder; }) << -1;
    for (int page = 0; page < 3; ++page)
        QTest::newRow(qPrintable(QStringLiteral("setup page %1").arg(page)))
            << MakeDialog([] { return new dlgSetupWindow; }) << page;
    QTest::newRow("setup, a watched folder's panel") << MakeDialog([] {
        // Outlives every dialog of the test.
        static Settings settings;
        // The static initialiser runs its lambda once, so the folder is added a single time
        // however often the factory is called.
        static const bool added = [] {
            ScanPath folder;
            folder.path = QDir::tempPath();
            folder.preset = "101: Voice: clean";
            settings.addScanPath(folder);
            return true;
        }();
        Q_UNUSED(added);
        auto *dialog = new dlgSetupWindow;
        dialog->prepare(&settings, {"101: Voice: clean"}, nullptr);
        return dialog;
    }) << 2;
}

void TestTabOrder::tab_reachesEveryControlInReadingOrder()
{
    QFETCH(MakeDialog, make);
    QFETCH(int, page);
    // A failing QVERIFY returns from the function at once; the pointer then still deletes the
    // dialog.
    std::unique_ptr<QDialog> dialog(make());
    // The page must be chosen before the controls are collected, because takesTab() counts only
    // what is visible.
    if (page >= 0)
        dialog->findChild<QTabWidget *>()->setCurrentIndex(page);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Without an active window QApplication::focusWidget() is null and no key can be sent.
    QApplication::setActiveWindow(dialog.get());

    QList<QWidget *> controls;
    for (QWidget *widget : dialog->findChildren<QWidget *>()) {
        if (takesTab(widget, dialog.get()))
            controls.append(widget);
    }
    QVERIFY(!controls.isEmpty());

    // Tab from the first control in the chain, once around.
    QWidget *first = dialog->nextInFocusChain();
    // The focus chain is a ring, and at least one control is known to qualify, so this loop ends.
    while (!takesTab(first, dialog.get()))
        first = first->nextInFocusChain();
    first->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QList<QWidget *> visited{first};
    // The walk normally ends on coming back to first; the limit, 10 presses for 5 controls, stops
    // one that does not.
    for (int press = 0; press < controls.size() * 2; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        // Tested before the repeat check, since first is already in visited. A later control that
        // keeps the Tab for itself fails that check as reached twice.
        if (now == first)
            break;
        QVERIFY2(!visited.contains(now), qPrintable(nameOf(now) + QStringLiteral(" reached twice")));
        visited.append(now);
    }
    // Tab enters a group of radio buttons at its checked one; the arrow
    // keys move within the group.
    const auto reached = [&visited](QWidget *widget) {
        if (visited.contains(widget))
            return true;
        const auto *radio = qobject_cast<QRadioButton *>(widget);
        if (!radio || !radio->autoExclusive())
            return false;
        for (QWidget *other : visited) {
            const auto *sibling = qobject_cast<QRadioButton *>(other);
            // Auto-exclusive radio buttons with the same parent form one group, so one visited
            // member stands for all of them.
            if (sibling && sibling->autoExclusive() && sibling->parentWidget() == radio->parentWidget())
                return true;
        }
        return false;
    };
    QStringList missed;
    for (QWidget *widget : controls) {
        if (!reached(widget))
            missed << nameOf(widget);
    }
    QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("not reached: ") + missed.join(QLatin1Char(' '))));

    // In reading order; a column of buttons right of everything before it
    // (the log-in dialog's) is read after it.
    QStringList order;
    int rightmost = placeIn(visited.constFirst(), dialog.get()).right();
    for (int i = 1; i < visited.size(); ++i) {
        const QRect before = placeIn(visited.at(i - 1), dialog.get());
        const QRect here = placeIn(visited.at(i), dialog.get());
        // With rightmost at 200, a button higher up whose left edge is 210 is accepted as a new
        // column, while one starting at 150 is reported.
        if (!readsBefore(before, here) && here.left() <= rightmost)
            order << nameOf(visited.at(i - 1)) + QStringLiteral(" before ") + nameOf(visited.at(i));
        rightmost = std::max(rightmost, here.right());
    }
    QVERIFY2(order.isEmpty(), qPrintable(QStringLiteral("out of reading order: ") + order.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestTabOrder)
#include "tst_ui_taborder.moc"
