#include "ui/dlglogin.h"
#include "ui/dlgsetupwindow.h"
#include "ui/mainwindow.h"
#include "queue/queuestates.h"
#include "ui/translations.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

// The German translation compiled into the program, on the three windows a
// user meets first: texts of the forms and texts set in code.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceLanguage_loadsNothing_data();
    void sourceLanguage_loadsNothing();
    void german_windowsAndDialogs();
};

void TestTranslations::sourceLanguage_loadsNothing_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom);
}

void TestTranslations::sourceLanguage_loadsNothing()
{
    QFETCH(QLocale, locale);
    QVERIFY(!installTranslations(*QCoreApplication::instance(), locale));
    dlgLogin dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Log in"));
}

void TestTranslations::german_windowsAndDialogs()
{
    QVERIFY(installTranslations(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Germany)));

    dlgLogin login;
    QCOMPARE(login.windowTitle(), QStringLiteral("Anmelden"));
    QCOMPARE(login.findChild<QPushButton *>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Abbrechen"));

    dlgSetupWindow setup;
    QCOMPARE(setup.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(setup.findChild<QPushButton *>(QStringLiteral("btnLogOut"))->text(), QStringLiteral("Abmelden"));
    QCOMPARE(setup.findChild<QPushButton *>(QStringLiteral("btnAddNewPath"))->text(),
             QStringLiteral("Neuen Ordner hinzufügen"));

    MainWindow window;
    QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuFile"))->title(), QStringLiteral("&Datei"));
    QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuHelp"))->title(), QStringLiteral("&Hilfe"));
    // A text the window composes in code.
    QCOMPARE(MainWindow::statusLineText(ManagerState::Running, QStringLiteral("Running"), QString(), -1.0f,
                                        QStringLiteral("https://127.0.0.1")),
             QStringLiteral("Running - Guthaben: Wartet auf das Senden einer Datei"));
}

QTEST_MAIN(TestTranslations)
#include "tst_ui_translations.moc"
