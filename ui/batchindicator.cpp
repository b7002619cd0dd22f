#include "ui/batchindicator.h"

#include "engine/cardprogress.h"
#include "engine/tickresults.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

BatchIndicator::BatchIndicator(QStatusBar *statusBar, const QString &desktopEntry)
    : m_label(new QLabel(statusBar))
    , m_bar(new QProgressBar(statusBar))
    , m_launcher(desktopEntry)
{
    m_label->setObjectName(QStringLiteral("lblBatchProgress"));
    m_bar->setObjectName(QStringLiteral("barBatchProgress"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(120);
    m_bar->setMaximumHeight(m_label->fontMetrics().height() / 2);
    statusBar->addPermanentWidget(m_label);
    statusBar->addPermanentWidget(m_bar);
    m_label->hide();
    m_bar->hide();
}

void BatchIndicator::show(const BatchProgress &batch)
{
    const bool active = batch.active();
    m_label->setText(cardprogress::batchText(batch));
    m_label->setVisible(active);
    m_bar->setVisible(active);
    if (!active) {
        m_launcher.hide();
        return;
    }
    const double fraction = double(batch.finished) / double(batch.total);
    m_bar->setValue(int(fraction * 1000.0));
    m_launcher.show(fraction);
}
