#include "ui/queuefilewidget.h"

#include "ui/qclickablelabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// Card texts come from file names and from the service's error messages;
// shown as rich text, a name like "<b>x.wav" would change the markup.
QClickableLabel *makeLabel(const QString &text, const char *objectName, QWidget *parent)
{
    // The format first: changing it sets the text again.
    auto *label = new QClickableLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The lines under the status are set in by a 10 px margin, plus the half
// "x" a label with a margin adds on its own. An indent rather than a style
// sheet: a style sheet of its own costs every label a style object and a
// rule cache (ten thousand cards: a few hundred megabytes).
int lineIndent(const QFontMetrics &metrics)
{
    return 10 + metrics.horizontalAdvance(QLatin1Char('x')) / 2;
}

// Through the palette for the same reason; the dark theme's style sheet,
// which overrides palettes, names these colours for the card's labels too.
// The names are those a style sheet knows ("gray" is #808080).
void setTextColour(QLabel *label, const char *colour)
{
    const QColor wanted{QLatin1String(colour)};
    QPalette palette = label->palette();
    // Set already (a status that turns black again).
    if (palette.color(QPalette::WindowText) == wanted && palette.isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    palette.setColor(QPalette::WindowText, wanted);
    label->setPalette(palette);
}

int tintChannel(int window, int add)
{
    return std::clamp(window + add, 0, 255) / 2;
}

} // namespace

QueueFileWidget::QueueFileWidget(int fileID, QWidget *parent)
    : QWidget(parent)
    , m_fileID(fileID)
{
    // The placeholders of a new card, as the form had them.
    m_texts[Status] = QStringLiteral("Status");
    m_texts[Priority] = QStringLiteral("High Priority");
    m_texts[Details] = QStringLiteral("Progress 43%");
    m_texts[Source] = QStringLiteral("Source: .../input/test.wav");
    m_texts[Destination] = QStringLiteral("Destination: .../input/test.wav");
    m_texts[AdditionalOutput] = QStringLiteral("Additional output");
    m_texts[Debug] = QStringLiteral("Debug info");
    m_texts[Error] = QStringLiteral("Error: Could not connect");
    for (Part hidden : {Close, AdditionalOutput, Error, Name, Bar})
        m_hidden[hidden] = true;
    // With the palette the card is made with, as it always was.
    mixTint(true, 250, 250, 255);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &QueueFileWidget::customContextMenuRequestedHandler);
    // A card is selected by a click or Tab, for Delete and the menu key.
    setFocusPolicy(Qt::StrongFocus);
}

QueueFileWidget::~QueueFileWidget() = default;

void QueueFileWidget::ensureLines()
{
    if (!m_status)
        buildChildren();
}

void QueueFileWidget::buildChildren()
{
    const Qt::Alignment vCentred = Qt::AlignLeft | Qt::AlignVCenter;

    m_status = makeLabel(m_texts[Status], "lblStatus", this);
    QFont statusFont(QStringLiteral("Arial"), 11);
    statusFont.setWeight(QFont::Bold);
    m_status->setFont(statusFont);
    m_status->setAlignment(vCentred);
    applyStatusColour();

    m_priority = makeLabel(m_texts[Priority], "lblPriority", this);
    setTextColour(m_priority, "blue");
    m_priority->setFont(QFont(QStringLiteral("Arial"), 9));
    m_priority->setAlignment(vCentred);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_close->setText(QStringLiteral("X"));
    QFont closeFont = m_close->font();
    closeFont.setWeight(QFont::Bold);
    m_close->setFont(closeFont);

    m_details = makeLabel(m_texts[Details], "lblDetails", this);
    m_source = makeLabel(m_texts[Source], "lblSource", this);
    m_destination = makeLabel(m_texts[Destination], "lblDestination", this);
    m_additionalOutput = makeLabel(m_texts[AdditionalOutput], "lblAdditionalOutput", this);

    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("btnDown"));
    m_down->setArrowType(Qt::DownArrow);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("btnUp"));
    m_up->setArrowType(Qt::UpArrow);
    m_debug = makeLabel(m_texts[Debug], "lblDebug", this);
    setTextColour(m_debug, "gray");
    m_error = makeLabel(m_texts[Error], "lblError", this);
    setTextColour(m_error, "red");
    m_name = makeLabel(m_texts[Name], "lblName", this);
    m_name->setAlignment(vCentred);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("barProgress"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(std::max(6, m_name->fontMetrics().height() / 2));
    m_bar->installEventFilter(this);
    applyProgress();

    indentLines();

    for (QToolButton *button : {m_close, m_down, m_up})
        button->installEventFilter(this);
    connect(m_close, &QToolButton::clicked, this, &QueueFileWidget::btnRemove_Clicked);
    connect(m_down, &QToolButton::clicked, this, &QueueFileWidget::btnMoveDown_Clicked);
    connect(m_up, &QToolButton::clicked, this, &QueueFileWidget::btnMoveUp_Clicked);
    for (QClickableLabel *label : {m_status, m_priority, m_details, m_source, m_destination, m_error})
        connect(label, &QClickableLabel::clickedEx, this, &QueueFileWidget::freeAreaClick);

    // Shown with the card when it is made before the card is shown, at once
    // when the card is shown already.
    for (int part = 0; part < PartCount; ++part)
        widgetFor(Part(part))->setVisible(!m_hidden[part]);
}

QWidget *QueueFileWidget::widgetFor(Part part) const
{
    switch (part) {
    case Close:
        return m_close;
    case Bar:
        return m_bar;
    case Down:
        return m_down;
    case Up:
        return m_up;
    default:
        return labelFor(part);
    }
}

QClickableLabel *QueueFileWidget::labelFor(Part part) const
{
    switch (part) {
    case Status:
        return m_status;
    case Priority:
        return m_priority;
    case Details:
        return m_details;
    case Source:
        return m_source;
    case Destination:
        return m_destination;
    case AdditionalOutput:
        return m_additionalOutput;
    case Debug:
        return m_debug;
    case Error:
        return m_error;
    case Name:
        return m_name;
    case Close:
    case Bar:
    case Down:
    case Up:
    case PartCount:
        break;
    }
    return nullptr;
}

QVBoxLayout &QueueFileWidget::column() const
{
    // Made the first time the lines are measured or placed: a card that is
    // never shown needs none of it.
    if (!m_column) {
        auto *topLayout = new QHBoxLayout;
        topLayout->addWidget(m_status);
        topLayout->addWidget(m_name, 1);
        topLayout->addStretch();
        topLayout->addWidget(m_priority);
        topLayout->addWidget(m_close);
        topLayout->setAlignment(Qt::AlignVCenter);
        auto *bottomLayout = new QHBoxLayout;
        bottomLayout->addWidget(m_down);
        bottomLayout->addWidget(m_up);
        bottomLayout->addStretch();
        bottomLayout->addWidget(m_debug);
        m_column = std::make_unique<QVBoxLayout>();
        m_column->addLayout(topLayout);
        m_column->addWidget(m_details);
        m_column->addWidget(m_bar);
        m_column->addWidget(m_source);
        m_column->addWidget(m_destination);
        m_column->addWidget(m_additionalOutput);
        m_column->addWidget(m_error);
        m_column->addLayout(bottomLayout);
    }
    const Metrics metrics = layoutMetrics();
    m_column->setContentsMargins(metrics.margins);
    if (m_column->spacing() != metrics.spacing)
        m_column->setSpacing(metrics.spacing);
    return *m_column;
}

QSize QueueFileWidget::sizeHint() const
{
    return QSize(m_currentWidth, m_currentHeight);
}

QSize QueueFileWidget::minimumSizeHint() const
{
    // The width never depends on the texts: a text that changes, or that is
    // longer than the card is wide, never moves the other cards (a long
    // path is cut at the card's edge; its tooltip shows it whole). In a
    // layout mode the card has the mode's height; before that, the height
    // its lines need, which only a text of several lines changes.
    if (m_modeSet)
        return QSize(m_currentWidth, m_currentHeight);
    m_reportedHeight = isVisible() && m_status ? linesHeight() : unseenLinesHeight();
    return QSize(m_currentWidth, m_reportedHeight);
}

int QueueFileWidget::linesHeight() const
{
    QVBoxLayout &lines = column();
    // The lines' own size hints may have changed since the last look. Not
    // being the card's layout, the rows are told of it by nobody: without
    // this the top row keeps the status's first width and cuts a longer one.
    lines.invalidate();
    for (int i = 0; i < lines.count(); ++i) {
        if (QLayout *row = lines.itemAt(i)->layout())
            row->invalidate();
    }
    return lines.minimumSize().height();
}

quint64 QueueFileWidget::lineShape() const
{
    quint64 shape = 0;
    for (int part = 0; part < PartCount; ++part)
        shape |= quint64(m_hidden[part]) << part;
    int shift = PartCount;
    for (Part line : {Status, Priority, Details, Source, Destination, AdditionalOutput, Debug, Error, Name}) {
        const QString &text = m_texts[line];
        const qsizetype lines = text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
        if (lines > 15)
            return 0;
        shape |= quint64(lines) << shift;
        shift += 4;
    }
    return shape;
}

int QueueFileWidget::unseenLinesHeight() const
{
    const quint64 shape = lineShape();
    if (m_lineHeights && shape != 0) {
        if (const std::optional<int> known = m_lineHeights->find(this, shape))
            return *known;
    }
    // Nothing like it measured yet: this card measures its lines (made now
    // if need be, and polished as they will be when shown, so with a style
    // sheet's padding), and the other cards of its shape take the figure.
    if (!m_status) {
        auto *self = const_cast<QueueFileWidget *>(this);
        self->buildChildren();
        for (int part = 0; part < PartCount; ++part)
            widgetFor(Part(part))->ensurePolished();
    }
    const int height = linesHeight();
    if (m_lineHeights && shape != 0)
        m_lineHeights->store(this, shape, height);
    return height;
}

void QueueFileWidget::indentLines()
{
    if (!m_details)
        return;
    // The lines share one font.
    const int indent = lineIndent(m_details->fontMetrics());
    for (QLabel *line : {m_details, m_source, m_destination, m_additionalOutput, m_error})
        line->setIndent(indent);
    // The bar lines up with the details above it.
    if (m_bar)
        m_bar->setContentsMargins(indent, 0, 0, 0);
}

void QueueFileWidget::changeEvent(QEvent *event)
{
    // The indent follows the lines' font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        indentLines();
    QWidget::changeEvent(event);
}

QueueFileWidget::Metrics QueueFileWidget::layoutMetrics() const
{
    // What an installed layout takes from the style: the margins of a window
    // or of a child widget, and one spacing that the two rows inherit.
    const QStyle *s = style();
    Metrics metrics;
    metrics.margins = QMargins(s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this),
                               s->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this),
                               s->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this),
                               s->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this));
    metrics.spacing = s->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
    if (metrics.spacing < 0)
        metrics.spacing = std::max(0, s->combinedLayoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Vertical,
                                                               nullptr, const_cast<QueueFileWidget *>(this)));
    return metrics;
}

void QueueFileWidget::placeChildren()
{
    if (!m_status)
        return; // nothing to place before the card is first shown
    const int needed = linesHeight();
    m_column->setGeometry(rect());
    // A card that has no layout mode yet is as tall as its lines; shown, it
    // measures them, and tells the list when that is not what it said.
    if (!m_modeSet && needed != m_reportedHeight)
        updateGeometry();
}

QClickableLabel *QueueFileWidget::cutLineAt(const QPoint &pos) const
{
    if (!m_status)
        return nullptr;
    for (QClickableLabel *line : {m_status, m_name, m_details, m_source, m_destination, m_additionalOutput, m_error}) {
        if (!line->isVisible() || !line->geometry().contains(pos))
            continue;
        const QRect room = line->contentsRect().adjusted(line->indent(), 0, 0, 0);
        const QRect needed = line->fontMetrics().boundingRect(room, int(line->alignment()), line->text());
        return needed.width() > room.width() ? line : nullptr;
    }
    return nullptr;
}

bool QueueFileWidget::event(QEvent *event)
{
    // Posted to the card when a line changed its text or was shown or
    // hidden (the card has no installed layout to take it).
    if (event->type() == QEvent::LayoutRequest) {
        placeChildren();
        return true;
    }
    // Every new widget asks to be polished soon; a card nobody sees yet is
    // polished when it is shown (or measured) instead. With a style sheet a
    // polish costs each of the card's widgets a rule cache.
    if (event->type() == QEvent::PolishRequest && !isVisible())
        return true;
    // A line its card cuts off shows whole as a tooltip, for as long as the
    // mouse stays on it (the labels have none of their own, so the event
    // comes up to the card).
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const QClickableLabel *line = cutLineAt(help->pos())) {
            QToolTip::showText(help->globalPos(), line->text(), this, line->geometry());
            return true;
        }
        // Elsewhere on a queue card: the whole paths the card has no room for.
        if (!m_compact) {
            QToolTip::showText(help->globalPos(), pathsToolTip(), this, rect());
            return true;
        }
    }
    return QWidget::event(event);
}

bool QueueFileWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The buttons' polish waits for the card to be shown, as the labels' does.
    if (event->type() == QEvent::PolishRequest && !isVisible())
        return true;
    return QWidget::eventFilter(watched, event);
}

void QueueFileWidget::resizeEvent(QResizeEvent *)
{
    placeChildren();
}

void QueueFileWidget::showEvent(QShowEvent *)
{
    ensureLines();
    // Lines changed while the card was not visible posted nothing.
    placeChildren();
}

// Compared here rather than trusting QLabel to skip an equal text: an
// unchanged tick must not relayout or repaint any of the cards.
void QueueFileWidget::setLineText(Part part, const QString &text)
{
    if (m_texts[part] == text)
        return;
    m_texts[part] = text;
    if (QClickableLabel *line = labelFor(part))
        line->setText(text);
}

void QueueFileWidget::setPartHidden(Part part, bool hidden)
{
    m_hidden[part] = hidden;
    if (QWidget *w = widgetFor(part))
        w->setVisible(!hidden);
}

void QueueFileWidget::setStatus(const QString &text) { setLineText(Status, text); }
void QueueFileWidget::setDetails(const QString &text) { setLineText(Details, text); }
void QueueFileWidget::setError(const QString &text) { setLineText(Error, text); }
void QueueFileWidget::setSource(const QString &text) { setLineText(Source, text); }
void QueueFileWidget::setDestination(const QString &text) { setLineText(Destination, text); }
void QueueFileWidget::setPriorityText(const QString &text) { setLineText(Priority, text); }
void QueueFileWidget::setDebugText(const QString &text) { setLineText(Debug, text); }
void QueueFileWidget::setName(const QString &text) { setLineText(Name, text); }

void QueueFileWidget::setProgress(int permille)
{
    permille = std::clamp(permille, -1, 1000);
    if (permille == m_permille)
        return;
    m_permille = permille;
    applyProgress();
}

void QueueFileWidget::applyProgress()
{
    if (!m_bar)
        return;
    // A step that cannot say how far it is shows an empty bar rather than
    // the style's busy one, whose animation would keep the window (and the
    // processor) busy all day for a job that waits at the service; its line
    // of text says what it waits for.
    if (m_bar->maximum() != 1000)
        m_bar->setRange(0, 1000);
    m_bar->setValue(std::max(m_permille, 0));
}

QString QueueFileWidget::pathsToolTip() const
{
    QString tip = tr("Source: ") + m_texts[Source];
    if (!m_texts[Destination].isEmpty())
        tip += tr("\nDestination: ") + m_texts[Destination];
    return tip;
}

void QueueFileWidget::setAdditionalOutputs(const QStringList &outputs)
{
    QString text;
    for (const QString &output : outputs)
        text += output + QLatin1Char('\n');
    if (m_texts[AdditionalOutput] == text)
        return;
    setLineText(AdditionalOutput, text);
    if (m_compact && !m_hidden[AdditionalOutput])
        setCurrentSize(m_compactWidth, compactHeight());
}

void QueueFileWidget::setStatusColor(const QString &colorName)
{
    // A style sheet change re-polishes the label even when the text is the
    // same, so the colour is remembered and compared here.
    if (colorName == m_statusColor)
        return;
    m_statusColor = colorName;
    applyStatusColour();
}

void QueueFileWidget::applyStatusColour()
{
    if (!m_status)
        return;
    // Black, the colour of every new card, needs no style sheet of its own
    // (see setTextColour; the dark theme names it for the status too).
    if (m_statusColor == QLatin1String("black")) {
        if (!m_status->styleSheet().isEmpty())
            m_status->setStyleSheet(QString());
        setTextColour(m_status, "black");
        return;
    }
    m_status->setStyleSheet(QStringLiteral("QLabel { color : ") + m_statusColor + QStringLiteral("; }"));
}

void QueueFileWidget::setTint(bool useDefault, int red, int green, int blue)
{
    // The Window colour as the style (a style sheet) leaves it: a card whose
    // polish was put off while it was hidden gets it now.
    ensurePolished();
    mixTint(useDefault, red, green, blue);
}

void QueueFileWidget::mixTint(bool useDefault, int red, int green, int blue)
{
    if (useDefault) {
        red = 250;
        green = 250;
        blue = 255;
    }
    const QColor window = palette().color(QPalette::Window);
    const int r = tintChannel(window.red(), red);
    const int g = tintChannel(window.green(), green);
    const int b = tintChannel(window.blue(), blue);
    if (r == m_tintRed && g == m_tintGreen && b == m_tintBlue)
        return;
    m_tintRed = r;
    m_tintGreen = g;
    m_tintBlue = b;
    update();
}

void QueueFileWidget::setCurrentSize(int width, int height)
{
    m_modeSet = true;
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A list that hides cards out of sight has them keep their place.
    policy.setRetainSizeWhenHidden(sizePolicy().retainSizeWhenHidden());
    if (sizePolicy() != policy)
        setSizePolicy(policy);
    setMaximumSize(1000000, height);
    if (width == m_currentWidth && height == m_currentHeight)
        return;
    m_currentWidth = width;
    m_currentHeight = height;
    updateGeometry();
}

void QueueFileWidget::showCompact(bool isError, bool hasAdditional)
{
    setPartHidden(AdditionalOutput, !hasAdditional);
    setPartHidden(Error, !isError);
    for (Part part : {Status, Details, Close, Priority, Debug, Down, Up, Name, Bar})
        setPartHidden(part, true);
    setPartHidden(Source, false);
    setPartHidden(Destination, false);
    m_compact = true;
    setCurrentSize(m_compactWidth, compactHeight());
}

int QueueFileWidget::compactHeight() const
{
    const int height = m_compactHeight + (m_hidden[Error] ? 0 : 32);
    if (m_hidden[AdditionalOutput])
        return height;
    // The fixed height holds a source, a destination and an error line. The
    // extra outputs take a line each and there may be several, so the card
    // grows to show them all instead of squeezing them out of sight.
    return std::max(height, isVisible() && m_status ? linesHeight() : unseenLinesHeight());
}

void QueueFileWidget::showFull()
{
    m_compact = false;
    // Two lines of text and the bar. The close and arrow buttons have no
    // job, the priority and debug lines stay empty, and a queued file has
    // no error to show: none of them takes room.
    for (Part part : {AdditionalOutput, Source, Destination, Close, Priority, Error, Debug, Down, Up})
        setPartHidden(part, true);
    for (Part part : {Status, Name, Details, Bar})
        setPartHidden(part, false);
    // As tall as those lines are, the same for every queue card of a style.
    setCurrentSize(m_fullWidth, isVisible() && m_status ? linesHeight() : unseenLinesHeight());
}

void QueueFileWidget::paintEvent(QPaintEvent *)
{
    const QColor window = palette().color(QPalette::Window);
    const QColor top(std::clamp(window.red() + 10, 0, 255), std::clamp(window.green() + 10, 0, 255),
                     std::clamp(window.blue() + 10, 0, 255));

    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1.0, tint());
    painter.fillRect(rect(), gradient);

    painter.setPen(QPen(QBrush(Qt::darkGray), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    // The selected card, seen under any theme: two pixels of the palette's
    // highlight inside the frame.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
}

void QueueFileWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Delete || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Asked as the menu asks: only what the menu would offer happens.
    bool show = true;
    Q_EMIT queueFileContextMenuShow(this, m_fileID, show);
    if (show && removeItem.visible)
        mnuRemove_click();
}

void QueueFileWidget::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void QueueFileWidget::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void QueueFileWidget::mousePressEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Q_EMIT queueFileClick(m_fileID, int(button), false);
}

void QueueFileWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    Q_EMIT queueFileClick(m_fileID, int(button), true);
}

void QueueFileWidget::freeAreaClick(int buttonN, bool doubleClick)
{
    Q_EMIT queueFileClick(m_fileID, buttonN, doubleClick);
}

void QueueFileWidget::customContextMenuRequestedHandler(QPoint pos)
{
    bool show = true;
    Q_EMIT queueFileContextMenuShow(this, m_fileID, show);
    if (!show)
        return;

    // A non-blocking popup: no nested event loop runs inside this slot while
    // the ticks go on, and the menu, a child of the card, goes with it.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [this, menu](const MenuItem &item, const char *name, void (QueueFileWidget::*slot)(bool)) {
        if (!item.visible)
            return;
        QAction *action = menu->addAction(item.text);
        action->setData(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
    };
    add(pauseItem, "mnuPauseResume", &QueueFileWidget::mnuPauseResume_click);
    add(outputItem, "mnuOpenOutput", &QueueFileWidget::mnuOpenOutput_click);
    add(sourceItem, "mnuOpenInput", &QueueFileWidget::mnuOpenInput_click);
    // A separator goes with its item; the menu folds away leading and
    // doubled ones.
    if (submitItem.visible) {
        menu->addSeparator();
        add(submitItem, "mnuReSubmit", &QueueFileWidget::mnuReSubmit_click);
    }
    if (removeItem.visible) {
        menu->addSeparator();
        add(removeItem, "mnuRemove", &QueueFileWidget::mnuRemove_click);
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(mapToGlobal(pos));
}

void QueueFileWidget::mnuPauseResume_click() { Q_EMIT queueFileContextMenuClicked(this, m_fileID, QStringLiteral("mnuPause")); }
void QueueFileWidget::mnuPauseResume_click(bool) { mnuPauseResume_click(); }
void QueueFileWidget::mnuOpenOutput_click() { Q_EMIT queueFileContextMenuClicked(this, m_fileID, QStringLiteral("mnuOpenOutput")); }
void QueueFileWidget::mnuOpenOutput_click(bool) { mnuOpenOutput_click(); }
void QueueFileWidget::mnuOpenInput_click() { Q_EMIT queueFileContextMenuClicked(this, m_fileID, QStringLiteral("mnuOpenInput")); }
void QueueFileWidget::mnuOpenInput_click(bool) { mnuOpenInput_click(); }
void QueueFileWidget::mnuRemove_click() { Q_EMIT queueFileContextMenuClicked(this, m_fileID, QStringLiteral("mnuRemove")); }
void QueueFileWidget::mnuRemove_click(bool) { mnuRemove_click(); }
void QueueFileWidget::mnuReSubmit_click() { Q_EMIT queueFileContextMenuClicked(this, m_fileID, QStringLiteral("mnuReSubmit")); }
void QueueFileWidget::mnuReSubmit_click(bool) { mnuReSubmit_click(); }

void QueueFileWidget::btnRemove_Clicked() {}
void QueueFileWidget::btnMoveDown_Clicked() {}
void QueueFileWidget::btnMoveUp_Clicked() {}
