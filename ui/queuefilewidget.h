#pragma once

#include "ui/cardlineheights.h"

#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QClickableLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// The painted card of one queued file: in the queue list while the file is
// processed, in the Done or Error tab afterwards. It knows nothing of the
// queue; the main window's queue tick passes on the changes of its file.
// There may be ten thousand cards, so a card is cheap to make and to change:
// each setter returns at once when the value is unchanged, a text change
// costs the card a repaint and never the list a relayout (the card's size
// depends on its layout mode only), and nothing is measured or polished
// before the card is shown. Its lines and buttons are made when it is first
// shown; until then the card keeps their texts and visibility itself.
//
// The context menu is filled in by the receiver of queueFileContextMenuShow,
// which sets the five menu items directly on the card. That signal carries a
// reference and works only over a direct connection.
class QueueFileWidget final : public QWidget
{
    Q_OBJECT

public:
    // One entry of the context menu.
    struct MenuItem
    {
        bool visible;
        QString text;
    };

    QueueFileWidget(int fileID, QWidget *parent = nullptr);
    ~QueueFileWidget() override;

    // Shared by the cards of one window, so that a card not yet shown takes
    // its height from one that was measured; without it the card measures
    // its own lines.
    void setLineHeights(std::shared_ptr<CardLineHeights> heights) { m_lineHeights = std::move(heights); }
    // Makes the lines and buttons now if they do not exist yet (a card
    // makes them when it is first shown); for looking at a card unseen.
    void ensureLines();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int fileID() const { return m_fileID; }

    void setStatus(const QString &text);
    void setDetails(const QString &text);
    void setError(const QString &text);
    void setSource(const QString &text);
    void setDestination(const QString &text);
    void setPriorityText(const QString &text);
    void setDebugText(const QString &text);
    // The file's name for people, beside the status in the queue list.
    void setName(const QString &text);
    // The bar of the step in progress, in per mille; -1: no figure (an
    // empty bar, not an animated one).
    void setProgress(int permille);
    int progress() const { return m_permille; }
    // One line per entry: each entry followed by "\n".
    void setAdditionalOutputs(const QStringList &outputs);
    // Colour name as a style sheet understands it ("black", "red", "#808080").
    void setStatusColor(const QString &colorName);

    // Lower colour of the background gradient, mixed with the palette's
    // Window colour: each channel is min(window + value, 255) / 2, with
    // (250, 250, 255) when useDefault is set. Sums below 0 count as 0.
    void setTint(bool useDefault, int red, int green, int blue);
    QColor tint() const { return QColor(m_tintRed, m_tintGreen, m_tintBlue); }

    // Done and Error tab look: source and destination only, plus the error
    // line (32 px taller) and the additional outputs when asked for. The
    // card is 68 px high (100 with the error line), or taller when the
    // additional outputs need more lines than that leaves room for.
    void showCompact(bool isError, bool hasAdditional);
    // Queue list look, compact too: the status and the file's name, the
    // details of the step and its bar; the paths are in the card's tooltip.
    void showFull();

    // The file state the card last acted on, as the queue scheduler reports it.
    int lastState = 1;
    MenuItem pauseItem{true, QStringLiteral("Pause")};
    MenuItem outputItem{true, QStringLiteral("Go to processed audio")};
    MenuItem sourceItem{true, QStringLiteral("Go to source audio")};
    MenuItem removeItem{true, QStringLiteral("Remove/Cancel")};
    MenuItem submitItem{true, QStringLiteral("Submit with another preset")};

Q_SIGNALS:
    // buttonN is the toolkit's button number (left 1, right 2).
    void queueFileClick(int fileID, int buttonN, bool doubleClick);
    // Emitted before the context menu opens, with show set to true; the
    // receiver adjusts the menu items on sender and clears show to open no menu.
    void queueFileContextMenuShow(QueueFileWidget *sender, int fileID, bool &show);
    // mnuName is "mnuPause", "mnuOpenOutput", "mnuOpenInput", "mnuReSubmit"
    // or "mnuRemove". The menu is a child of the card: a receiver that wants
    // the card gone uses deleteLater(), not delete.
    void queueFileContextMenuClicked(QueueFileWidget *sender, int fileID, const QString &mnuName);

public Q_SLOTS:
    void freeAreaClick(int buttonN, bool doubleClick);
    void customContextMenuRequestedHandler(QPoint pos);
    void mnuPauseResume_click();
    void mnuPauseResume_click(bool checked);
    void mnuOpenOutput_click();
    void mnuOpenOutput_click(bool checked);
    void mnuOpenInput_click();
    void mnuOpenInput_click(bool checked);
    void mnuRemove_click();
    void mnuRemove_click(bool checked);
    void mnuReSubmit_click();
    void mnuReSubmit_click(bool checked);
    // Shown in the full layout; they have no job yet.
    void btnRemove_Clicked();
    void btnMoveDown_Clicked();
    void btnMoveUp_Clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Delete removes the card's file where its menu offers that.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The card's lines and buttons, in the order of the bits of a shape.
    enum Part { Status, Priority, Close, Details, Source, Destination, AdditionalOutput, Down, Up, Debug, Error,
                Name, Bar, PartCount };

    void buildChildren();
    QWidget *widgetFor(Part part) const;
    QClickableLabel *labelFor(Part part) const;
    void setLineText(Part part, const QString &text);
    void setPartHidden(Part part, bool hidden);
    void applyStatusColour();
    void mixTint(bool useDefault, int red, int green, int blue);
    struct Metrics
    {
        QMargins margins;
        int spacing = 0;
    };
    void indentLines();
    Metrics layoutMetrics() const;
    // The layout that places the lines, with the style's metrics.
    QVBoxLayout &column() const;
    void placeChildren();
    // Height the visible lines need, measured on the lines themselves; and
    // the same for a card whose lines are not made yet.
    int linesHeight() const;
    int unseenLinesHeight() const;
    // What the lines' height depends on (see CardLineHeights); 0 when a
    // label has too many text lines to say.
    quint64 lineShape() const;
    // The visible line at pos (card coordinates) if the card cuts it off.
    QClickableLabel *cutLineAt(const QPoint &pos) const;
    void setCurrentSize(int width, int height);
    int compactHeight() const;

    int m_fileID;
    std::array<QString, PartCount> m_texts; // the labels' texts
    std::array<bool, PartCount> m_hidden{};
    std::shared_ptr<CardLineHeights> m_lineHeights;
    // Null until the lines are made.
    QClickableLabel *m_status = nullptr;
    QClickableLabel *m_priority = nullptr;
    QToolButton *m_close = nullptr;
    QClickableLabel *m_details = nullptr;
    QClickableLabel *m_source = nullptr;
    QClickableLabel *m_additionalOutput = nullptr;
    QClickableLabel *m_destination = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_up = nullptr;
    QClickableLabel *m_error = nullptr;
    QClickableLabel *m_debug = nullptr;
    QClickableLabel *m_name = nullptr;
    QProgressBar *m_bar = nullptr;
    // Places the lines, but is not the card's layout: installed, every
    // change of a line's text would re-lay out the whole list the card sits
    // in. The card places its lines itself; its size depends on its layout
    // mode only.
    mutable std::unique_ptr<QVBoxLayout> m_column;
    bool m_modeSet = false; // showFull or showCompact has been called
    mutable int m_reportedHeight = -1; // by minimumSizeHint, before a mode
    int m_fullWidth = 330;
    int m_compactWidth = 330;
    int m_compactHeight = 68;
    int m_tintRed = 250;
    int m_tintGreen = 250;
    int m_tintBlue = 255;
    int m_currentWidth = 330;
    int m_currentHeight = 170;
    QString m_statusColor = QStringLiteral("black");
    int m_permille = 0;
    void applyProgress();
    QString pathsToolTip() const;
    bool m_compact = false;
};
