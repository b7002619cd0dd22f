#include "ui/encoderlistview.h"

#include "ui/encoderitemmodel.h"
#include "ui/encoderrowdelegate.h"
#include "audio/mp3encoder.h"
#include "ui/uilog.h"

#include <QTimer>

#include <memory>

EncoderListView::EncoderListView(QWidget *parent)
    : QListView(parent)
    , m_model(new EncoderItemModel(this))
    , m_timer(new QTimer(this))
{
    setModel(m_model);
    setItemDelegate(new EncoderRowDelegate(this));
    connect(m_timer, &QTimer::timeout, this, &EncoderListView::updateListView);
    m_timer->start(1000);
}

EncoderListView::~EncoderListView()
{
    // The timer first: no refresh may reach rows whose encoders are going.
    delete m_timer;
    // Detached first, so that the view does not work on a model being deleted.
    setModel(nullptr);
    delete m_model;
}

void EncoderListView::setRefreshPeriod(int milliseconds)
{
    m_timer->setInterval(milliseconds);
}

void EncoderListView::addEncoder(mp3Encoder *encoder)
{
    if (!encoder)
        return;
    qCDebug(lcUi) << "Added encoder for file:" << encoder->inputPath();
    m_model->appendEncoder(std::unique_ptr<audioEncoderParent>(encoder));
}

void EncoderListView::clearFinished()
{
    m_model->removeFinished();
    qCDebug(lcUi) << "Cleared finished encoders from the list.";
}

void EncoderListView::updateListView()
{
    m_model->refresh();
}
