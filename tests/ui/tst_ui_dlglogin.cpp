/*
 * Checks the log-in dialog, alone for its form and together with a real QueueManager for its
 * behaviour. The manager is handed over through init(); for a real sign-in it first gets a session
 * on the service that DevServiceFixture starts. A try goes from the text fields through btnOK to
 * the manager, and its outcome comes back as the status text or as an accepted dialog. The manager
 * moves only when passes are run, by the dialog if init() ends in true, otherwise by the test.
 * Settings and manager are declared before the dialog, so the pointers it was given outlive it.
 */
#include "devservicefixture.h"
#include "ui/dlglogin.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// The status line looks at the manager ten times as often as it does for
// a user, so that an outcome shows while the test looks.
constexpr int statusPeriodMs = 100;
} // namespace

// The log-in dialog on a real queue manager; the sign-in itself goes through
// real session threads to the development service.
class TestDlgLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form_textsAndPasswordEcho();
    void showPassword_echoModes();
    void logIn_withAnEmptyFieldChangesNothing();
    void settings_cancelledInputKeepsAddress();
    void settings_newAddressGoesToQueue();
    void logIn_wrongPasswordShowsErrorThenRightOneAccepts();
    void logIn_noErrorBeforeATryNorForNothingTyped();

private:
    // Null when no child has both this name and the class T; the callers use the result at once.
    template <class T>
    static T *child(dlgLogin &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }
    // Answers the next address input box with text (empty: cancel).
    static void answerAddressInput(const QString &text, QString *shownValue, QString *shownLabel);
};

// init() is not called here, so these are the texts and states the form has by itself.
void TestDlgLogin::form_textsAndPasswordEcho()
{
    dlgLogin dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Log in"));
    QCOMPARE(dialog.size(), QSize(612, 248));
    QCOMPARE(child<QLabel>(dialog, "lblInfo")->text(),
             QStringLiteral("Please insert your user details to \nlogin into Brivasto"));
    QCOMPARE(child<QLabel>(dialog, "lblUsername")->text(), QStringLiteral("Username"));
    QVERIFY(child<QLabel>(dialog, "lblUsername")->font().bold());
    QCOMPARE(child<QLabel>(dialog, "lblPassword")->text(), QStringLiteral("Password"));
    QCOMPARE(child<QCheckBox>(dialog, "chkShowPassword")->text(), QStringLiteral("Show Password"));
    QCOMPARE(child<QCheckBox>(dialog, "chkRemember")->text(), QStringLiteral("Remember login details"));
    QCOMPARE(child<QPushButton>(dialog, "btnOK")->text(), QStringLiteral("Log in"));
    QCOMPARE(child<QPushButton>(dialog, "btnCancel")->text(), QStringLiteral("Cancel"));
    QCOMPARE(child<QPushButton>(dialog, "btnSettings")->text(), QStringLiteral("Settings"));
    QVERIFY(!child<QLabel>(dialog, "lblImage")->pixmap().isNull());
    QVERIFY(child<QLabel>(dialog, "lblApiURL")->wordWrap());
    QCOMPARE(child<QLineEdit>(dialog, "txtPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(!dialog.isRememberChecked());
}

// Unchecking does not return to the first mode: the form starts with Password, which hides the
// text even while it is typed, and ends with PasswordEchoOnEdit.
void TestDlgLogin::showPassword_echoModes()
{
    dlgLogin dialog;
    QCheckBox *show = child<QCheckBox>(dialog, "chkShowPassword");
    QLineEdit *password = child<QLineEdit>(dialog, "txtPassword");
    show->setChecked(true);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    // Hidden again, but readable while it is being edited.
    show->setChecked(false);
    QCOMPARE(password->echoMode(), QLineEdit::PasswordEchoOnEdit);
}

// Tried both ways round: a stored user name with no password, then a password with no user name.
// email and password must both stay empty, so a half-filled form is not taken over in part.
void TestDlgLogin::logIn_withAnEmptyFieldChangesNothing()
{
    Settings settings;
    settings.wUsername = "stored@brivasto.test";
    QueueManager queue;
    dlgLogin dialog;
    dialog.init(&settings, &queue, false);
    QCOMPARE(child<QLineEdit>(dialog, "txtUsername")->text(), QStringLiteral("stored@brivasto.test"));

    QTest::mouseClick(child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    QVERIFY(dialog.email.empty() && dialog.password.empty());

    child<QLineEdit>(dialog, "txtUsername")->clear();
    child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("secret"));
    QTest::mouseClick(child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    QVERIFY(dialog.email.empty() && dialog.password.empty());
}

// Call this before the click that opens the box: the box runs its own event loop inside that
// click, and there the zero timer fires. The value is read before it is replaced, so shownValue
// holds what the box offered. The lambda copies the two pointers, so the strings must live until
// it has run. If no input box is the active modal widget at that moment, it leaves them as they
// were.
void TestDlgLogin::answerAddressInput(const QString &text, QString *shownValue, QString *shownLabel)
{
    QTimer::singleShot(0, qApp, [=] {
        auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!input)
            return;
        *shownValue = input->textValue();
        *shownLabel = input->windowTitle() + QLatin1Char('|') + input->labelText();
        if (text.isEmpty()) {
            input->reject();
        } else {
            input->setTextValue(text);
            input->accept();
        }
    });
}

void TestDlgLogin::settings_cancelledInputKeepsAddress()
{
    QueueManager queue;
    queue.setServiceAddress("https://127.0.0.1:8443");
    dlgLogin dialog;
    dialog.init(nullptr, &queue, false);
    QString shown;
    QString label;
    answerAddressInput(QString(), &shown, &label);
    QTest::mouseClick(child<QPushButton>(dialog, "btnSettings"), Qt::LeftButton);
    QCOMPARE(shown, QStringLiteral("https://127.0.0.1:8443"));
    QCOMPARE(label, QStringLiteral("Set API address|This URL will be used to acces the Brivasto API:"));
    QCOMPARE(queue.serviceAddress(), std::string("https://127.0.0.1:8443"));
}

void TestDlgLogin::settings_newAddressGoesToQueue()
{
    QueueManager queue;
    queue.setServiceAddress("https://127.0.0.1:8443");
    dlgLogin dialog;
    dialog.init(nullptr, &queue, false);
    QString shown;
    QString label;
    answerAddressInput(QStringLiteral("https://127.0.0.1:9443"), &shown, &label);
    QTest::mouseClick(child<QPushButton>(dialog, "btnSettings"), Qt::LeftButton);
    // The click returns only after the box is closed, so the address can be read with no wait.
    QCOMPARE(queue.serviceAddress(), std::string("https://127.0.0.1:9443"));
}

void TestDlgLogin::logIn_wrongPasswordShowsErrorThenRightOneAccepts()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    Settings settings;
    QueueManager queue;
    QVERIFY(queue.createSessions(service.httpUrl().toStdString(), 1));

    dlgLogin dialog;
    dialog.setStatusPeriod(statusPeriodMs);
    dialog.init(&settings, &queue, true); // the dialog runs the passes itself
    dialog.show();
    QLabel *status = child<QLabel>(dialog, "lblStatus");
    child<QLineEdit>(dialog, "txtUsername")->setText(QStringLiteral("test@brivasto.test"));
    child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("wrong"));
    QTest::mouseClick(child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    // The wait turns the event loop, in which the dialog runs the manager's passes and refreshes
    // its status.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Can't log in: Invalid username/password (401)"), 15000);
    // A refusal puts the manager back to waiting for new details and leaves the dialog open, which
    // the second try on the same dialog depends on.
    QCOMPARE(queue.state(), int(ManagerState::WaitingForLoginInfo));
    QCOMPARE(child<QLabel>(dialog, "lblApiURL")->text(), QStringLiteral("API URL: ") + service.httpUrl());
    QVERIFY(dialog.result() != QDialog::Accepted);

    child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("secret"));
    child<QCheckBox>(dialog, "chkRemember")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 15000);
    QCOMPARE(status->text(), QStringLiteral("Log in OK"));
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.email, std::string("test@brivasto.test"));
    QCOMPARE(dialog.password, std::string("secret"));
    QVERIFY(dialog.isRememberChecked());
    QVERIFY(queue.isLoggedIn());
}

void TestDlgLogin::logIn_noErrorBeforeATryNorForNothingTyped()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QueueManager queue;
    QVERIFY(queue.createSessions(service.httpUrl().toStdString(), 1));
    // A user name remembered from an earlier run, no password (the start
    // and a log-out leave that): nothing to try, so nothing refused.
    queue.setCredentials("test@brivasto.test", "");
    for (int pass = 0; pass < 5; ++pass)
        queue.processQueue(false, false);
    QCOMPARE(queue.state(), int(ManagerState::WaitingForLoginInfo));
    QCOMPARE(queue.loginError(), std::string());

    // A refusal met before the dialog opened is not shown in it either.
    queue.setCredentials("test@brivasto.test", "wrong");
    // The comma expression runs one pass at each poll and then looks at the error; the extra
    // parentheses keep the macro from taking it as two arguments. The dialog is made only
    // afterwards, so the manager already holds an error when init() gets it.
    QTRY_VERIFY_WITH_TIMEOUT((queue.processQueue(true, false), !queue.loginError().empty()), 15000);
    dlgLogin dialog;
    dialog.setStatusPeriod(statusPeriodMs);
    dialog.init(nullptr, &queue, true);
    dialog.show();
    QLabel *status = child<QLabel>(dialog, "lblStatus");
    // 3 x 100 ms: had the old error been taken over, one of these refreshes would have shown it.
    QTest::qWait(3 * statusPeriodMs); // a few refreshes of the status
    QCOMPARE(status->text(), QString());

    // After a try, its outcome.
    child<QLineEdit>(dialog, "txtUsername")->setText(QStringLiteral("test@brivasto.test"));
    child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("wrong again"));
    QTest::mouseClick(child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    // The text is the same as for a first refusal; what makes it show now is the try made in this
    // dialog.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Can't log in: Invalid username/password (401)"), 15000);
}

QTEST_MAIN(TestDlgLogin)
#include "tst_ui_dlglogin.moc"
