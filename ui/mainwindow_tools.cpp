// The Tools and Help menus and the update check.
#include "mainwindow.h"

#include "dlgencoder.h"
#include "dlgloudness.h"
#include "settings.h"
#include "uilog.h"

#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>

#include "ui_mainwindow.h"

// Both tools are windows of their own beside the queue: not modal, a new
// one for each use; closing one only hides it.
void MainWindow::on_actionMP3_Encoder_triggered()
{
    auto *dialog = new dlgEncoder(this);
    dialog->presetBitrate(QString::fromStdString(settings->defaultMp3BitRate));
    dialog->show();
}

void MainWindow::on_actionLoudness_normalizer_triggered()
{
    auto *dialog = new dlgLoudness(this);
    dialog->show();
}

void MainWindow::on_actionAbout_triggered()
{
    QMessageBox::about(this, QStringLiteral("About"),
                       QStringLiteral("Brivasto desktop client \n\nVersion: ")
                           + QString::fromStdString(settings->versionText));
}

void MainWindow::tmr_StartVersionCheck()
{
    // Without a published address (no curversionurl.txt) nothing is asked.
    updatecheck::start(*versionCheckManager, QString::fromStdString(settings->updateCheckUrl),
                       versionCheckTimeoutMs);
}

void MainWindow::onDownloadCompleted(QNetworkReply *reply)
{
    const updatecheck::Outcome outcome =
        updatecheck::read(*reply, settings->versionNumber, QString::fromStdString(settings->webSiteUrl));
    reply->deleteLater();

    QLabel *label = ui->lblNewVersion;
    if (outcome.kind == updatecheck::Outcome::Failed) {
        label->setText(QStringLiteral("Please check manually for software update"));
        return;
    }
    if (outcome.kind != updatecheck::Outcome::NewVersion)
        return;
    settings->webSiteUrl = outcome.downloadPage.toStdString();
    qCDebug(lcUi).noquote() << "New version announced:" << outcome.notice;
    label->setTextFormat(Qt::RichText);
    label->setText(updatecheck::linkText(outcome.downloadPage, outcome.notice));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    // Opens the page in the system browser.
    label->setOpenExternalLinks(true);
}
