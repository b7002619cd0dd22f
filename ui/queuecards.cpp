#include "queuecards.h"

#include "queuedfile.h"
#include "queuefilewidget.h"
#include "queuestates.h"

#include <QTabWidget>
#include <QVBoxLayout>

QueueCards::QueueCards(QWidget *owner, QVBoxLayout *queueList, QVBoxLayout *doneTab, QVBoxLayout *errorTab,
                       QTabWidget *tabs, std::function<void(QueueFileWidget *)> wire)
    : m_owner(owner)
    , m_queueList(queueList)
    , m_doneTab(doneTab)
    , m_errorTab(errorTab)
    , m_tabs(tabs)
    , m_wire(std::move(wire))
{
}

QueueFileWidget *QueueCards::create(int fileId)
{
    auto *card = new QueueFileWidget(fileId, m_owner);
    card->setPriorityText(QString());
    card->setDebugText(QString());
    if (m_wire)
        m_wire(card);
    // A file has one card; should a second be made, the first stays the one found.
    if (!m_byId.contains(fileId))
        m_byId.insert(fileId, card);
    return card;
}

void QueueCards::remove(QueueFileWidget *card)
{
    if (!card)
        return;
    takeOutOfLayouts(*card);
    card->hide();
    if (m_byId.value(card->fileID()) == card)
        m_byId.remove(card->fileID());
    card->deleteLater();
}

void QueueCards::apply(const CardChange &change)
{
    QueueFileWidget *card = find(change.fileId);
    const bool made = !card;
    if (made) {
        if (!change.created)
            return;
        card = create(change.fileId);
    }
    if (change.destination)
        card->setDestination(*change.destination);
    if (change.source)
        card->setSource(*change.source);
    if (made)
        m_queueList->addWidget(card);
    if (change.status)
        card->setStatus(*change.status);
    if (change.details)
        card->setDetails(*change.details);
    if (change.error)
        card->setError(*change.error);
    if (change.enteredState)
        card->lastState = *change.enteredState;

    switch (change.move) {
    case CardChange::Move::Stay:
        break;
    case CardChange::Move::ToDoneTab:
        takeOutOfLayouts(*card);
        card->setAdditionalOutputs(change.additionalOutputs);
        card->setStatusColor(QStringLiteral("black"));
        card->showCompact(false, !change.additionalOutputs.isEmpty());
        card->setTint(false, 210, 240, 210);
        addAtTop(m_doneTab, card);
        break;
    case CardChange::Move::ToErrorTab:
        takeOutOfLayouts(*card);
        card->setStatusColor(QStringLiteral("red"));
        card->showCompact(true, false);
        card->setTint(false, 240, 210, 210);
        addAtTop(m_errorTab, card);
        break;
    case CardChange::Move::ToQueueList:
        takeOutOfLayouts(*card);
        card->setStatusColor(QStringLiteral("blue"));
        card->setTint(true, 0, 0, 0);
        card->showFull();
        m_queueList->addWidget(card);
        break;
    }
}

void QueueCards::showCounts(const FinishedCounts &counts)
{
    m_tabs->setTabText(0, counts.done == 0 ? QStringLiteral("Done") : QStringLiteral("Done (%1)").arg(counts.done));
    m_tabs->setTabText(1, counts.errors == 0 ? QStringLiteral("Error")
                                             : QStringLiteral("Error (%1)").arg(counts.errors));
}

void QueueCards::resetTabTitles()
{
    showCounts(FinishedCounts());
}

void QueueCards::takeOutOfLayouts(QueueFileWidget &card)
{
    m_queueList->removeWidget(&card);
    m_doneTab->removeWidget(&card);
    m_errorTab->removeWidget(&card);
}

void QueueCards::addAtTop(QVBoxLayout *layout, QueueFileWidget *card)
{
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(card);
    layout->update();
}

QueueCards::MenuOffer QueueCards::menuOffer(const QueuedFile &file)
{
    MenuOffer offer;
    switch (file.state()) {
    case FileState::Waiting:
        offer.pause = true;
        offer.pauseText = QStringLiteral("Pause");
        offer.remove = true;
        offer.removeText = QStringLiteral("Cancel");
        break;
    case FileState::Paused:
        offer.pause = true;
        offer.pauseText = QStringLiteral("Resume");
        offer.remove = true;
        offer.removeText = QStringLiteral("Cancel");
        break;
    case FileState::Done:
        offer.output = true;
        offer.submit = true;
        offer.submitText = QStringLiteral("Submit with another preset");
        offer.remove = true;
        offer.removeText = QStringLiteral("Remove from list");
        break;
    case FileState::Error:
        offer.submit = file.resubmittable();
        offer.submitText = QStringLiteral("Submit again");
        offer.remove = true;
        offer.removeText = QStringLiteral("Remove from list");
        break;
    case FileState::Canceled:
        offer.submit = true;
        offer.submitText = QStringLiteral("Submit again");
        offer.remove = true;
        offer.removeText = QStringLiteral("Remove from list");
        break;
    default:
        // Running, and the local stages before upload and after download:
        // a stage or a transfer owns the file, so only its source is
        // offered.
        break;
    }
    return offer;
}

void QueueCards::showMenuOffer(QueueFileWidget &card, const MenuOffer &offer)
{
    card.sourceItem.visible = true;
    card.outputItem.visible = offer.output;
    card.pauseItem.visible = offer.pause;
    if (offer.pause)
        card.pauseItem.text = offer.pauseText;
    card.submitItem.visible = offer.submit;
    if (offer.submit)
        card.submitItem.text = offer.submitText;
    card.removeItem.visible = offer.remove;
    if (offer.remove)
        card.removeItem.text = offer.removeText;
}
