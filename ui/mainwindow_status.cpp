// The status line: the queue manager's state and, for a service reached over
// https, the account credit. Refreshed once a second.
#include "mainwindow.h"

#include "queuemanager.h"
#include "queuestates.h"

#include <QStatusBar>

#include <cmath>

QString MainWindow::statusLineText(int state, const QString &stateName, const QString &loginError, float credit,
                                   const QString &serviceAddress)
{
    // While the manager waits for log-in details the reason matters more
    // than the state's name, even before the first attempt (empty then).
    QString text = state == ManagerState::WaitingForLoginInfo ? loginError : stateName;
    const double rounded = std::round(double(credit) * 100.0) / 100.0;
    const QString creditText = rounded < 0.0 ? QStringLiteral("Waiting for file submission")
                                             : QString::number(rounded, 'g', 6);
    if (serviceAddress.contains(QLatin1String("https:")))
        text += QStringLiteral(" - Credit: ") + creditText;
    return text;
}

void MainWindow::tmr_windowStatus_Tick()
{
    const QString address = QString::fromStdString(queueManager->serviceAddress());
    secureApi = address.contains(QLatin1String("https:"));
    const int state = queueManager->state();
    const QString text = statusLineText(state, QString::fromUtf8(QueueManager::managerStateName(state)),
                                        QString::fromStdString(queueManager->loginError()),
                                        queueManager->currentCredit(), address);
    statusBar()->showMessage(text);
}
