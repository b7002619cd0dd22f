#pragma once

#include "queue/stepprogress.h"
#include "engine/tickresults.h"

#include <QString>

#include <string>

// What a queue card says about the step its file is in: one line for people
// and the bar's position. The line never repeats the state the card's
// status shows, never shows a program's raw counters and never names a
// work file; the numbers come from StepProgress, not from the texts.
//
// A StepRate follows one file's step over the ticks to tell its speed and
// the time left; it starts again whenever the step does.
class StepRate final
{
public:
    // nowMs: any steady clock in milliseconds.
    void sample(const StepProgress &progress, qint64 nowMs);
    // Units of the step per second; 0 until it can be told.
    double perSecond() const { return m_perSecond; }
    // -1 while it cannot be estimated.
    qint64 msLeft(const StepProgress &progress) const;

private:
    int m_step = -1;
    qint64 m_firstMs = 0;
    qint64 m_firstDone = 0;
    qint64 m_lastDone = 0;
    double m_perSecond = 0.0;
};

struct CardProgressLine
{
    QString text;
    // Per mille of the step; -1: the step runs but cannot say how far.
    int permille = -1;
};

namespace cardprogress {

// state: the file's state (FileState); details: the raw text the file's
// step last reported (only a retry note and a few final words are taken
// from it while the file is on its way; a finished or failed file's text
// is shown as it stands).
CardProgressLine describe(int state, const std::string &details, const StepProgress &progress,
                          const StepRate &rate);

// The denoiser's report of how far it is ("24_of_100") as numbers.
StepProgress denoiserProgress(const QString &status);

// "3 of 20 files done, about 2 min left"; empty when no batch runs.
QString batchText(const BatchProgress &batch);

// The lines of a "files ready" notice: "\nFiles processed: 3\nErrors: 1",
// each line only when its count is not 0.
QString finishedCountsText(quint32 processed, quint32 failed);
// The titles of the tray notices, in the program's language.
QString noticeTitle(const char *englishTitle);
// "\nFile: <path>\n- <reason>", one entry of the "Error adding files" list.
QString addErrorText(const QString &path, const QString &reason);

// "3.2 MB", "640 KB"
QString sizeText(qint64 bytes);
// "about 8 s left", "about 3 min left", "about 1 h 5 min left"
QString timeLeftText(qint64 ms);

// The name a card gives its file: the file first submitted, or for the
// sound track of a video the video's name.
QString displayName(const QString &originalSource);

} // namespace cardprogress
