/*
 * Takes the account details, passes them to the queue manager and watches its state until the
 * sign-in is done. The OK button only stores the credentials; the manager's passes act on them,
 * run either by this dialog's own thread or by someone else, as init was told. Once a second the
 * status tick turns the manager's state into text and closes the dialog on success. init must
 * supply a queue manager first, since without one the buttons for log-in and settings, the thread
 * and the tick do nothing.
 */
#include "ui/dlglogin.h"
#include "ui_dlglogin.h"

#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/settings.h"
#include "ui/uilog.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

dlgLogin::dlgLogin(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::dlgLogin>())
{
    ui->setupUi(this);
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &dlgLogin::on_windowStatusTimer_Tick);
    statusTimer->start(1000);
    ui->txtPassword->setEchoMode(QLineEdit::Password);
}

dlgLogin::~dlgLogin()
{
    // The cancel request comes first: threadFunc loops until it sees the flag, so waiting without
    // it would never end.
    loginThread.requestCancel();
    loginThread.wait();
}

void dlgLogin::init(Settings *settings, QueueManager *queueManager, bool startThread)
{
    this->settings = settings;
    this->queueManager = queueManager;
    if (settings)
        ui->txtUsername->setText(QString::fromStdString(settings->wUsername));
    if (startThread && !loginThread.hasStarted())
        createThread();
}

void dlgLogin::setStatusPeriod(int milliseconds)
{
    statusTimer->setInterval(milliseconds);
}

bool dlgLogin::isRememberChecked() const
{
    return ui->chkRemember->isChecked();
}

void dlgLogin::createThread()
{
    if (loginThread.hasStarted() || !queueManager)
        return;
    // Started at most once per dialog, by the hasStarted check above. The thread uses
    // queueManager, which must therefore outlive the dialog.
    loginThread.start([this] { threadFunc(); });
}

void dlgLogin::threadFunc()
{
    qCDebug(lcUi) << "dlglogin::ThreadProc";
    // The pass paces itself (throttled), so this loop does not spin.
    while (!loginThread.isCancelRequested())
        queueManager->processQueue(true, true);
}

void dlgLogin::on_btnOK_clicked()
{
    if (!queueManager)
        return;
    const std::string user = ui->txtUsername->text().toStdString();
    const std::string pass = ui->txtPassword->text().toStdString();
    // An empty field makes the press do nothing, so m_tried and the stored details change only
    // with a complete pair.
    if (user.empty() || pass.empty())
        return;
    queueManager->setCredentials(user, pass);
    email = user;
    password = pass;
    m_tried = true;
}

void dlgLogin::on_btnCancel_clicked()
{
    reject();
}

void dlgLogin::on_btnSettings_clicked()
{
    if (!queueManager)
        return;
    const QString address = QInputDialog::getText(
        this, tr("Set API address"), tr("This URL will be used to acces the Brivasto API:"),
        QLineEdit::Normal, QString::fromStdString(queueManager->serviceAddress()));
    // Cancelling gives an empty text, which keeps the present address.
    if (!address.isEmpty())
        queueManager->setServiceAddress(address.toStdString());
}

void dlgLogin::on_chkShowPassword_stateChanged(int state)
{
    // Hidden again, but readable while being edited.
    ui->txtPassword->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::PasswordEchoOnEdit);
}

void dlgLogin::on_windowStatusTimer_Tick()
{
    if (!queueManager)
        return;
    const int state = queueManager->state();
    QString text = QString::fromUtf8(QueueManager::managerStateName(state));
    if (state == ManagerState::WaitingForLoginInfo) {
        // Why an attempt failed means something only after the user made
        // one here: an error met before the dialog opened, or by the
        // details a log-out forgot, is not this dialog's.
        text = m_tried ? queueManager->displayLoginError() : QString();
    } else if (state & 1) {
        text = tr("Log in OK");
        // Stopped before accepting, so no further tick can accept the dialog a second time.
        statusTimer->stop();
        accept();
    }
    // Log-in errors carry text from the service: never render it as markup.
    ui->lblStatus->setTextFormat(Qt::PlainText);
    ui->lblApiURL->setTextFormat(Qt::PlainText);
    ui->lblStatus->setText(text);
    ui->lblApiURL->setText(tr("API URL: ") + QString::fromStdString(queueManager->serviceAddress()));
}
