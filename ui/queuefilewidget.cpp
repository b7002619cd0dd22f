#include "queuefilewidget.h"

#include "qclickablelabel.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// Card texts come from file names and from the service's error messages;
// shown as rich text, a name like "<b>x.wav" would change the markup.
QClickableLabel *makeLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QClickableLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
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
    setTint(true, 250, 250, 255);
    buildChildren();
}

QueueFileWidget::~QueueFileWidget() = default;

void QueueFileWidget::buildChildren()
{
    const Qt::Alignment vCentred = Qt::AlignLeft | Qt::AlignVCenter;

    m_status = makeLabel(QStringLiteral("Status"), QStringLiteral("QLabel { color : black; }"), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    QFont statusFont(QStringLiteral("Arial"), 11);
    statusFont.setWeight(QFont::Bold);
    m_status->setFont(statusFont);
    m_status->setAlignment(vCentred);

    m_priority = makeLabel(QStringLiteral("High Priority"), QStringLiteral("QLabel { color : blue; }"), this);
    m_priority->setObjectName(QStringLiteral("lblPriority"));
    m_priority->setFont(QFont(QStringLiteral("Arial"), 9));
    m_priority->setAlignment(vCentred);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_close->setText(QStringLiteral("X"));
    QFont closeFont = m_close->font();
    closeFont.setWeight(QFont::Bold);
    m_close->setFont(closeFont);
    m_close->hide();

    m_topLayout = new QHBoxLayout;
    m_topLayout->addWidget(m_status);
    m_topLayout->addStretch();
    m_topLayout->addWidget(m_priority);
    m_topLayout->addWidget(m_close);
    m_topLayout->setAlignment(Qt::AlignVCenter);

    const QString indented = QStringLiteral("QLabel { margin-left: 10px; }");
    m_details = makeLabel(QStringLiteral("Progress 43%"), indented, this);
    m_details->setObjectName(QStringLiteral("lblDetails"));
    m_source = makeLabel(QStringLiteral("Source: .../input/test.wav"), indented, this);
    m_source->setObjectName(QStringLiteral("lblSource"));
    m_destination = makeLabel(QStringLiteral("Destination: .../input/test.wav"), indented, this);
    m_destination->setObjectName(QStringLiteral("lblDestination"));
    m_additionalOutput = makeLabel(QStringLiteral("Additional output"), indented, this);
    m_additionalOutput->setObjectName(QStringLiteral("lblAdditionalOutput"));
    m_additionalOutput->hide();

    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("btnDown"));
    m_down->setArrowType(Qt::DownArrow);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("btnUp"));
    m_up->setArrowType(Qt::UpArrow);
    m_debug = makeLabel(QStringLiteral("Debug info"), QStringLiteral("QLabel { color : gray; }"), this);
    m_debug->setObjectName(QStringLiteral("lblDebug"));
    auto *bottomLayout = new QHBoxLayout;
    bottomLayout->addWidget(m_down);
    bottomLayout->addWidget(m_up);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_debug);

    m_error = makeLabel(QStringLiteral("Error: Could not connect"),
                        QStringLiteral("QLabel { color : red; margin-left: 10px; }"), this);
    m_error->setObjectName(QStringLiteral("lblError"));
    m_error->hide();

    auto *column = new QVBoxLayout(this);
    column->addLayout(m_topLayout);
    column->addWidget(m_details);
    column->addWidget(m_source);
    column->addWidget(m_destination);
    column->addWidget(m_additionalOutput);
    column->addWidget(m_error);
    column->addLayout(bottomLayout);

    connect(m_close, &QToolButton::clicked, this, &QueueFileWidget::btnRemove_Clicked);
    connect(m_down, &QToolButton::clicked, this, &QueueFileWidget::btnMoveDown_Clicked);
    connect(m_up, &QToolButton::clicked, this, &QueueFileWidget::btnMoveUp_Clicked);
    for (QClickableLabel *label : {m_status, m_priority, m_details, m_source, m_destination, m_error})
        connect(label, &QClickableLabel::clickedEx, this, &QueueFileWidget::freeAreaClick);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &QueueFileWidget::customContextMenuRequestedHandler);
}

QSize QueueFileWidget::sizeHint() const
{
    return QSize(m_currentWidth, m_currentHeight);
}

// Compared here rather than trusting QLabel to skip an equal text: an
// unchanged tick must not relayout or repaint any of the cards.
void QueueFileWidget::setLabelText(QClickableLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

void QueueFileWidget::setStatus(const QString &text) { setLabelText(m_status, text); }
void QueueFileWidget::setDetails(const QString &text) { setLabelText(m_details, text); }
void QueueFileWidget::setError(const QString &text) { setLabelText(m_error, text); }
void QueueFileWidget::setSource(const QString &text) { setLabelText(m_source, text); }
void QueueFileWidget::setDestination(const QString &text) { setLabelText(m_destination, text); }
void QueueFileWidget::setPriorityText(const QString &text) { setLabelText(m_priority, text); }
void QueueFileWidget::setDebugText(const QString &text) { setLabelText(m_debug, text); }

void QueueFileWidget::setAdditionalOutputs(const QStringList &outputs)
{
    QString text;
    for (const QString &output : outputs)
        text += output + QLatin1Char('\n');
    if (m_additionalOutput->text() == text)
        return;
    m_additionalOutput->setText(text);
    if (m_compact && !m_additionalOutput->isHidden())
        setCurrentSize(m_compactWidth, compactHeight());
}

void QueueFileWidget::setStatusColor(const QString &colorName)
{
    // A style sheet change re-polishes the label even when the text is the
    // same, so the colour is remembered and compared here.
    if (colorName == m_statusColor)
        return;
    m_statusColor = colorName;
    m_status->setStyleSheet(QStringLiteral("QLabel { color : ") + colorName + QStringLiteral("; }"));
}

void QueueFileWidget::setTint(bool useDefault, int red, int green, int blue)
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
    const QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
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
    m_additionalOutput->setVisible(hasAdditional);
    m_error->setVisible(isError);
    for (QWidget *w : std::initializer_list<QWidget *>{m_status, m_details, m_close, m_priority,
                                                      m_debug, m_down, m_up})
        w->hide();
    m_compact = true;
    setCurrentSize(m_compactWidth, compactHeight());
}

int QueueFileWidget::compactHeight() const
{
    const int height = m_compactHeight + (m_error->isHidden() ? 0 : 32);
    if (m_additionalOutput->isHidden())
        return height;
    // The fixed height holds a source, a destination and an error line. The
    // extra outputs take a line each and there may be several, so the card
    // grows to show them all instead of squeezing them out of sight.
    layout()->invalidate();
    return std::max(height, layout()->minimumSize().height());
}

void QueueFileWidget::showFull()
{
    m_compact = false;
    m_additionalOutput->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{m_status, m_details, m_close, m_priority,
                                                      m_error, m_debug, m_down, m_up})
        w->show();
    setCurrentSize(m_fullWidth, m_fullHeight);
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
