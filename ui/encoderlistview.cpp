#include "encoderlistview.h"

#include "encoderitemmodel.h"
#include "mp3encoder.h"
#include "uilog.h"

#include <QTimer>

#include <memory>

EncoderListView::EncoderListView(QWidget *parent)
    : QListView(parent)
    , model(new EncoderItemModel(this))
    , timer(new QTimer(this))
{
    setModel(model);
    connect(timer, &QTimer::timeout, this, &EncoderListView::updateListView);
    timer->start(1000);
}

EncoderListView::~EncoderListView()
{
    // The timer first: no refresh may reach rows whose encoders are going.
    delete timer;
    setModel(nullptr);
    delete model;
}

void EncoderListView::addEncoder(mp3Encoder *encoder)
{
    if (!encoder)
        return;
    qCDebug(lcUi) << "Added encoder for file:" << encoder->inputPath();
    model->appendEncoder(std::unique_ptr<audioEncoderParent>(encoder));
}

void EncoderListView::clearFinished()
{
    model->removeFinished();
    qCDebug(lcUi) << "Cleared finished encoders from the list.";
}

void EncoderListView::updateListView()
{
    model->refresh();
}
