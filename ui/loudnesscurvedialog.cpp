/*
 * Gives each path a meter and a curve widget, starts the meters as it goes and polls them all from
 * one timer. refresh() takes up each finished meter once, puts its curve or its error text into
 * the widget, and stops the timer when no file is outstanding.
 */
#include "ui/loudnesscurvedialog.h"

#include "audio/backgroundmeter.h"
#include "ui/loudnesscurvewidget.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

LoudnessCurveDialog::LoudnessCurveDialog(const QStringList &paths, QWidget *parent)
    : QDialog(parent)
    , m_poll(new QTimer(this))
{
    setObjectName(QStringLiteral("dlgLoudnessCurve"));
    setWindowTitle(tr("Loudness"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    for (const QString &path : paths) {
        Shown shown;
        shown.meter = std::make_unique<BackgroundMeter>(path);
        shown.curve = new LoudnessCurveWidget(this);
        shown.curve->setToolTip(path);
        shown.curve->setCurves(QFileInfo(path).fileName() + QStringLiteral(": measuring…"), {}, {}, NAN);
        layout->addWidget(shown.curve, 1);
        shown.meter->start();
        // The meter lives on the heap, so moving the record does not move the running meter.
        m_files.push_back(std::move(shown));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Two files give 40 + 220 * 2 = 480 pixels; an empty list still gets the height for one.
    resize(640, 40 + 220 * int(std::max<std::size_t>(1, m_files.size())));
    connect(m_poll, &QTimer::timeout, this, &LoudnessCurveDialog::refresh);
    m_poll->start(200);
}

LoudnessCurveDialog::~LoudnessCurveDialog() = default;

bool LoudnessCurveDialog::isComplete() const
{
    for (const Shown &shown : m_files)
        if (!shown.done)
            return false;
    return true;
}

void LoudnessCurveDialog::refresh()
{
    for (Shown &shown : m_files) {
        if (shown.done || !shown.meter->isFinished())
            continue;
        // Set before the outcome is looked at, so that a failed measurement counts as finished too
        // and cannot keep the timer running.
        shown.done = true;
        const QString name = QFileInfo(shown.meter->path()).fileName();
        if (!shown.meter->isMeasured()) {
            shown.curve->setCurves(name + QStringLiteral(": ") + shown.meter->errorText(), {}, {}, NAN);
            continue;
        }
        // A result alone: drawn as what came "after" normalisation.
        shown.curve->setCurves(name, {}, LoudnessCurveWidget::Curve::of(shown.meter->figures()), NAN);
    }
    if (isComplete())
        m_poll->stop();
}
