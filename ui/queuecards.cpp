#include "ui/queuecards.h"

#include "ui/cardcolumn.h"
#include "ui/cardlistlayout.h"
#include "queue/queuedfile.h"
#include "ui/queuefilewidget.h"
#include "queue/queuestates.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <iterator>

QueueCards::QueueCards(QWidget *owner, QVBoxLayout *queueList, QVBoxLayout *doneTab, QVBoxLayout *errorTab,
                       QTabWidget *tabs, std::function<void(QueueFileWidget *)> wire)
    : m_owner(owner)
    , m_queueList(std::make_unique<CardColumn>(queueList))
    , m_doneTab(std::make_unique<CardColumn>(doneTab))
    , m_errorTab(std::make_unique<CardColumn>(errorTab))
    , m_tabs(tabs)
    , m_wire(std::move(wire))
    , m_lineHeights(std::make_shared<CardLineHeights>())
    , m_nextSlice(std::make_unique<QTimer>())
{
    // A timer rather than a queued call: the window handles what the user
    // does between two slices.
    m_nextSlice->setSingleShot(true);
    m_nextSlice->setInterval(0);
    QObject::connect(m_nextSlice.get(), &QTimer::timeout, [this] { applyBacklog(); });
}

QueueCards::~QueueCards() = default;

QVBoxLayout *QueueCards::queueList() const
{
    return m_queueList->layout();
}

QVBoxLayout *QueueCards::doneTab() const
{
    return m_doneTab->layout();
}

QVBoxLayout *QueueCards::errorTab() const
{
    return m_errorTab->layout();
}

QueueFileWidget *QueueCards::create(int fileId)
{
    // Made where it goes first, so that joining the queue list moves it
    // nowhere; hidden until the list shows it.
    QWidget *parent = m_queueList->area() ? m_queueList->area() : m_owner;
    auto *card = new QueueFileWidget(fileId, parent);
    card->setLineHeights(m_lineHeights);
    card->hide();
    card->setPriorityText(QString());
    card->setDebugText(QString());
    if (m_wire)
        m_wire(card);
    // A file has one card; should a second be made, the first stays the one found.
    if (!m_byId.contains(fileId))
        m_byId.insert(fileId, card);
    track(card, List::None);
    return card;
}

CardColumn *QueueCards::column(List list) const
{
    switch (list) {
    case List::Queue: return m_queueList.get();
    case List::Done: return m_doneTab.get();
    case List::Error: return m_errorTab.get();
    case List::None: break;
    }
    return nullptr;
}

QueueCards::List QueueCards::listOf(QueueFileWidget *card, bool lookInLists) const
{
    const List tracked = m_listOf.value(card, List::None);
    if (tracked != List::None || !lookInLists)
        return tracked;
    // Put into a list by someone else (the lists are walked: not for a tick).
    for (List list : {List::Queue, List::Done, List::Error}) {
        if (column(list)->contains(card))
            return list;
    }
    return List::None;
}

void QueueCards::remove(QueueFileWidget *card)
{
    if (!card)
        return;
    if (find(card->fileID()) == card) {
        remove(std::vector<int>{card->fileID()});
        return;
    }
    // A second card made for the same file.
    if (CardColumn *from = column(listOf(card, true)))
        from->take({card});
    track(card, std::nullopt);
    showTabCounts();
    card->hide();
    card->deleteLater();
}

void QueueCards::track(QueueFileWidget *card, std::optional<List> list)
{
    const auto found = m_listOf.constFind(card);
    if (found != m_listOf.cend()) {
        --m_inList[int(found.value())];
        m_countsChanged = true;
    }
    if (!list) {
        m_listOf.remove(card);
        return;
    }
    m_listOf.insert(card, *list);
    ++m_inList[int(*list)];
    m_countsChanged = true;
}

void QueueCards::showTabCounts()
{
    if (!m_countsChanged)
        return;
    m_countsChanged = false;
    showCounts(FinishedCounts{quint32(m_inList[int(List::Done)]), quint32(m_inList[int(List::Error)])});
}

void QueueCards::remove(const std::vector<int> &fileIds)
{
    // A card not made yet is not made at all.
    dropBacklogOf(fileIds);
    std::vector<QWidget *> leaving[3];
    std::vector<QueueFileWidget *> cards;
    for (int fileId : fileIds) {
        QueueFileWidget *card = find(fileId);
        if (!card)
            continue;
        cards.push_back(card);
        const List list = listOf(card, true);
        if (list != List::None)
            leaving[int(list) - 1].push_back(card);
    }
    for (List list : {List::Queue, List::Done, List::Error}) {
        std::vector<QWidget *> &sorted = leaving[int(list) - 1];
        std::sort(sorted.begin(), sorted.end());
        column(list)->take(sorted);
    }
    for (QueueFileWidget *card : cards) {
        card->hide();
        m_byId.remove(card->fileID());
        track(card, std::nullopt);
        card->deleteLater();
    }
    showTabCounts();
}

void QueueCards::apply(const std::vector<CardChange> &changes)
{
    // While earlier changes are still being made, these wait behind them for
    // the next slice: a tick and a slice never block the window together.
    const bool making = !m_backlog.empty();
    m_backlog.insert(m_backlog.end(), changes.begin(), changes.end());
    if (!making) {
        applyBacklog();
    } else if (!m_nextSlice->isActive()) {
        m_nextSlice->start();
    }
}

void QueueCards::applyBacklog()
{
    // In order, a slice at a time: one slice at most sliceMs long (and at
    // least one change), the rest on the next rounds of the event loop.
    QElapsedTimer clock;
    clock.start();
    while (!m_backlog.empty()) {
        applyOne(m_backlog.front());
        m_backlog.pop_front();
        if (clock.elapsed() >= sliceMs)
            break;
    }
    finishBatch();
    const std::initializer_list<List> lists{List::Queue, List::Done, List::Error};
    if (m_backlog.empty()) {
        for (List list : lists)
            column(list)->releaseLayout();
        m_layoutHeldFor.invalidate();
        return;
    }
    // The lists are laid out once the backlog is done, and now and then on
    // the way when it is long, so that the top of a list shows early.
    if (!m_layoutHeldFor.isValid()) {
        m_layoutHeldFor.start();
    } else if (m_layoutHeldFor.elapsed() >= heldLayoutMs) {
        for (List list : lists)
            column(list)->releaseLayout();
        m_layoutHeldFor.start();
    }
    for (List list : lists)
        column(list)->holdLayout();
    m_nextSlice->start();
}

void QueueCards::dropBacklogOf(const std::vector<int> &fileIds)
{
    if (m_backlog.empty() || fileIds.empty())
        return;
    std::vector<int> sorted = fileIds;
    std::sort(sorted.begin(), sorted.end());
    m_backlog.erase(std::remove_if(m_backlog.begin(), m_backlog.end(),
                                   [&sorted](const CardChange &change) {
                                       return std::binary_search(sorted.begin(), sorted.end(), change.fileId);
                                   }),
                    m_backlog.end());
}

void QueueCards::applyOne(const CardChange &change)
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
    if (change.name)
        card->setName(*change.name);
    if (change.status)
        card->setStatus(*change.status);
    if (change.details)
        card->setDetails(*change.details);
    if (change.progress)
        card->setProgress(*change.progress);
    if (change.error)
        card->setError(*change.error);
    if (made) {
        // With its first texts, so that it is measured as it will be shown.
        card->showFull();
        moveTo(card, List::Queue);
    }
    if (change.enteredState)
        card->lastState = *change.enteredState;

    switch (change.move) {
    case CardChange::Move::Stay:
        break;
    case CardChange::Move::ToDoneTab:
        card->setAdditionalOutputs(change.additionalOutputs);
        // Normalised outputs carry their figures; a click shows the curve.
        if (change.loudnessCurves)
            card->setToolTip(tr("Click to see the loudness of the normalised results over time"));
        card->setStatusColor(QStringLiteral("black"));
        card->showCompact(false, !change.additionalOutputs.isEmpty());
        card->setTint(false, 210, 240, 210);
        moveTo(card, List::Done);
        break;
    case CardChange::Move::ToErrorTab:
        card->setStatusColor(QStringLiteral("red"));
        card->showCompact(true, false);
        card->setTint(false, 240, 210, 210);
        moveTo(card, List::Error);
        break;
    case CardChange::Move::ToQueueList:
        card->setStatusColor(QStringLiteral("blue"));
        card->setTint(true, 0, 0, 0);
        card->showFull();
        moveTo(card, List::Queue);
        break;
    }
}

void QueueCards::moveTo(QueueFileWidget *card, List list)
{
    // Out of where it is (even the same list: it goes to the end), once;
    // a card that arrives in this batch arrives only where it ends up.
    if (!m_leaving.contains(card)) {
        const List from = listOf(card, false);
        if (from != List::None)
            m_leaving.insert(card, from);
    }
    for (auto it = m_arriving.rbegin(); it != m_arriving.rend(); ++it) {
        if (it->card == card) {
            m_arriving.erase(std::next(it).base());
            break;
        }
    }
    m_arriving.push_back(Arrival{card, list});
}

void QueueCards::finishBatch()
{
    if (m_leaving.isEmpty() && m_arriving.empty())
        return;
    // Each list gives up its leaving cards in one walk over it, then takes
    // the arriving ones at its end, in the order they came.
    std::vector<QWidget *> leaving[3];
    for (auto it = m_leaving.cbegin(); it != m_leaving.cend(); ++it)
        leaving[int(it.value()) - 1].push_back(it.key());
    for (List list : {List::Queue, List::Done, List::Error}) {
        std::vector<QWidget *> &sorted = leaving[int(list) - 1];
        std::sort(sorted.begin(), sorted.end());
        column(list)->take(sorted);
    }
    for (const Arrival &arrival : m_arriving) {
        CardColumn *to = column(arrival.list);
        // The finished files' lists fill from the top, the newest first.
        if (arrival.list != List::Queue) {
            to->layout()->setAlignment(Qt::AlignTop);
            to->prepend(arrival.card);
        } else {
            to->append(arrival.card);
        }
        track(arrival.card, arrival.list);
    }
    m_leaving.clear();
    m_arriving.clear();
    showTabCounts();
}

void QueueCards::showCounts(const FinishedCounts &counts)
{
    m_tabs->setTabText(0, counts.done == 0 ? tr("Done") : tr("Done (%1)").arg(counts.done));
    m_tabs->setTabText(1, counts.errors == 0 ? tr("Error")
                                             : tr("Error (%1)").arg(counts.errors));
}

void QueueCards::resetTabTitles()
{
    showCounts(FinishedCounts());
}

QueueCards::MenuOffer QueueCards::menuOffer(const QueuedFile &file)
{
    MenuOffer offer;
    switch (file.state()) {
    case FileState::Waiting:
        offer.pause = true;
        offer.pauseText = tr("Pause");
        offer.remove = true;
        offer.removeText = tr("Cancel");
        break;
    case FileState::Paused:
        offer.pause = true;
        offer.pauseText = tr("Resume");
        offer.remove = true;
        offer.removeText = tr("Cancel");
        break;
    case FileState::Done:
        offer.output = true;
        offer.submit = true;
        offer.submitText = tr("Submit with another preset");
        offer.remove = true;
        offer.removeText = tr("Remove from list");
        break;
    case FileState::Error:
        offer.submit = file.resubmittable();
        offer.submitText = tr("Submit again");
        offer.remove = true;
        offer.removeText = tr("Remove from list");
        break;
    case FileState::Canceled:
        offer.submit = true;
        offer.submitText = tr("Submit again");
        offer.remove = true;
        offer.removeText = tr("Remove from list");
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
