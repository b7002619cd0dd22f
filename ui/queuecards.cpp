#include "queuecards.h"

#include "queuefilewidget.h"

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
