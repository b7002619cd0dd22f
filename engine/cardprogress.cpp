/*
 * Turns the numbers and text a file's step reports into the line and bar position its card shows.
 * The rate is sampled first, then describe picks a wording by file state and builds the line from
 * the progress, the speed and time left, and a few known phrases in the details. Bar positions are
 * per mille, with -1 for a step that cannot say how far it is. The remaining helpers word batch
 * totals, notices and file names, and nearly all the text made here goes through one translation
 * context.
 */
#include "engine/cardprogress.h"

#include "queue/queuestates.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// The speed is the average since the step's first sample, not since the last tick: 0 bytes at 1000
// ms and 4096 bytes at 3000 ms give 2048 per second. It is worked out anew on later samples, so a
// stalled transfer shows a falling speed.
void StepRate::sample(const StepProgress &progress, qint64 nowMs)
{
    if (progress.step != m_step || progress.done < m_lastDone) {
        // A new step, or the same one started over (an upload sent again).
        m_step = progress.step;
        m_firstMs = nowMs;
        m_firstDone = progress.done;
        m_lastDone = progress.done;
        // Zero makes msLeft answer -1, so the old step's speed is not applied to the new one.
        m_perSecond = 0.0;
        return;
    }
    m_lastDone = progress.done;
    const qint64 elapsed = nowMs - m_firstMs;
    // Under a second of samples says more about the network's bursts than
    // about the transfer.
    if (elapsed >= 1000 && progress.done > m_firstDone)
        m_perSecond = double(progress.done - m_firstDone) * 1000.0 / double(elapsed);
}

// With 60 of 100 units left at 20 per second this gives 3000 ms. A speed measured on another step
// is refused.
qint64 StepRate::msLeft(const StepProgress &progress) const
{
    if (progress.step != m_step || progress.total <= 0 || m_perSecond <= 0.0)
        return -1;
    // Held at 0 because a negative result would read as "no estimate" to the callers.
    const qint64 left = std::max<qint64>(progress.total - progress.done, 0);
    return qint64(double(left) * 1000.0 / m_perSecond);
}

namespace {

// The card's words in the program's language: the desktop program installs
// a translation, brivasto-watch (which logs the same lines) none. Only the
// words made here; a file's own details stay as they were reported.
struct CardWords
{
    // The name given here is the context the translations are looked up under; changing it cuts
    // these texts off from their existing translations.
    Q_DECLARE_TR_FUNCTIONS(CardProgress)
};

} // namespace

namespace cardprogress {

// Finds the first counter anywhere in the text: "24_of_100" gives done 24, total 100, and
// "120_of_100" is held to 100. Without a counter, or with a total of 0, only the step is set.
StepProgress denoiserProgress(const QString &status)
{
    static const QRegularExpression counter(QStringLiteral("(\\d+)_of_(\\d+)"));
    const QRegularExpressionMatch match = counter.match(status);
    StepProgress progress;
    progress.step = StepProgress::PreProcessing;
    if (match.hasMatch()) {
        const qint64 total = match.captured(2).toLongLong();
        if (total > 0) {
            progress.total = total;
            progress.done = std::clamp<qint64>(match.captured(1).toLongLong(), 0, total);
        }
    }
    return progress;
}

// Kilobytes are cut to whole numbers (1536 bytes is "1 KB"), larger units keep one decimal. A
// negative size counts as 0.
QString sizeText(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes < 1024)
        return CardWords::tr("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return CardWords::tr("%1 KB").arg(bytes / 1024);
    if (bytes < qint64(1024) * 1024 * 1024)
        return CardWords::tr("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    return CardWords::tr("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 1);
}

QString timeLeftText(qint64 ms)
{
    // Rounded up and at least 1, so 7200 ms reads as 8 s and a step about to end never shows 0 s.
    const qint64 seconds = std::max<qint64>((ms + 999) / 1000, 1);
    if (seconds < 60)
        return CardWords::tr("about %1 s left").arg(seconds);
    // Rounded to the nearest minute before the hour test: 3599 s becomes 60 minutes and so "1 h 0
    // min", never "60 min".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return CardWords::tr("about %1 min left").arg(minutes);
    return CardWords::tr("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

QString batchText(const BatchProgress &batch)
{
    if (!batch.active())
        return QString();
    QString text = batch.total == 1 ? CardWords::tr("%1 of 1 file done").arg(batch.finished)
                                    : CardWords::tr("%1 of %2 files done").arg(batch.finished).arg(batch.total);
    if (batch.msLeft >= 0)
        text += QStringLiteral(", ") + timeLeftText(batch.msLeft);
    return text;
}

// Each line brings its own leading line break, so the result can be appended to a text as it is.
QString finishedCountsText(quint32 processed, quint32 failed)
{
    QString text;
    if (processed != 0)
        text += QLatin1Char('\n') + CardWords::tr("Files processed: %1").arg(processed);
    if (failed != 0)
        text += QLatin1Char('\n') + CardWords::tr("Errors: %1").arg(failed);
    return text;
}

// The title is known only at run time, so it must already be in the translations under this
// context; otherwise it comes back in English.
QString noticeTitle(const char *englishTitle)
{
    return CardWords::tr(englishTitle);
}

QString addErrorText(const QString &path, const QString &reason)
{
    // The queue's own reasons have translations; any other text passes as it is.
    const QString shownReason = QCoreApplication::translate("QueueManager", reason.toUtf8().constData());
    return QLatin1Char('\n') + CardWords::tr("File: %1").arg(path) + QStringLiteral("\n- ") + shownReason;
}

QString displayName(const QString &originalSource)
{
    QString name = QFileInfo(originalSource).fileName();
    // The video hand-off names the sound track it extracts after the video.
    static const QString videoPrefix = QStringLiteral("audioFrom-");
    static const QString videoSuffix = QStringLiteral(".wav");
    // "audioFrom-talk.mp4.wav" becomes "talk.mp4". The size test leaves a bare "audioFrom-.wav"
    // alone, which would otherwise give an empty name.
    if (name.startsWith(videoPrefix) && name.endsWith(videoSuffix, Qt::CaseInsensitive)
        && name.size() > videoPrefix.size() + videoSuffix.size())
        name = name.mid(videoPrefix.size(), name.size() - videoPrefix.size() - videoSuffix.size());
    return name;
}

namespace {

int permilleOf(const StepProgress &progress)
{
    if (progress.total <= 0)
        return -1;
    // Multiplied before dividing, as the integer quotient alone would be 0 until the step is
    // complete.
    return int(std::clamp<qint64>(progress.done * 1000 / progress.total, 0, 1000));
}

// The session's note that it waits to try a request again, in words of
// the card.
QString retryNote(const std::string &details)
{
    static const std::string signingIn = " - signing in again";
    static const std::string tryingAgain = " - trying again after: ";
    // The size is tested first: for a shorter text the subtraction would wrap around and compare
    // would throw. This note counts only at the very end, the one below anywhere, with all that
    // follows it taken as the reason.
    if (details.size() >= signingIn.size()
        && details.compare(details.size() - signingIn.size(), signingIn.size(), signingIn) == 0)
        return CardWords::tr(" (signing in again)");
    const std::size_t at = details.find(tryingAgain);
    if (at != std::string::npos)
        return CardWords::tr(" (trying again after: %1)")
            .arg(QString::fromStdString(details.substr(at + tryingAgain.size())));
    return QString();
}

// In full: "Uploading 1.5 MB of 3.0 MB, 512 KB/s, about 3 s left". The total, the speed and the
// time are each left out while unknown.
QString transferLine(const QString &verb, const StepProgress &progress, const StepRate &rate)
{
    QString line = verb + QStringLiteral(" ");
    if (progress.total > 0)
        line += sizeText(progress.done) + CardWords::tr(" of ") + sizeText(progress.total);
    else
        line += sizeText(progress.done);
    if (rate.perSecond() > 0.0)
        line += QStringLiteral(", ") + sizeText(qint64(rate.perSecond())) + QStringLiteral("/s");
    const qint64 left = rate.msLeft(progress);
    if (left >= 0)
        line += QStringLiteral(", ") + timeLeftText(left);
    return line;
}

// "Reducing noise 42%, about 8 s left": a step that reports how far it is.
CardProgressLine percentLine(const QString &words, const StepProgress &progress, const StepRate &rate)
{
    // Callers make sure the total is above 0, since -1 would come out as "0%". The percentage is
    // cut, not rounded (429 per mille is 42%), so 100% appears only when the step is complete.
    const int permille = permilleOf(progress);
    QString line = words + QStringLiteral(" %1%").arg(permille / 10);
    const qint64 left = rate.msLeft(progress);
    if (left >= 0)
        line += QStringLiteral(", ") + timeLeftText(left);
    return {line, permille};
}

CardProgressLine preProcessingLine(const std::string &details, const StepProgress &progress, const StepRate &rate)
{
    // The numbers go before the text: the finishing phrase is looked at only when there is no
    // total to show.
    if (progress.step == StepProgress::PreProcessing && progress.total > 0)
        return percentLine(CardWords::tr("Reducing noise"), progress, rate);
    if (details == "Noise reduction finished")
        return {CardWords::tr("Noise reduced, preparing the upload"), -1};
    return {CardWords::tr("Preparing the file for upload"), -1};
}

CardProgressLine runningLine(const std::string &details, const StepProgress &progress, const StepRate &rate)
{
    const QString note = retryNote(details);
    switch (progress.step) {
    case StepProgress::Upload:
        return {transferLine(CardWords::tr("Uploading"), progress, rate) + note, permilleOf(progress)};
    case StepProgress::Download:
        return {transferLine(CardWords::tr("Downloading the result"), progress, rate) + note,
                permilleOf(progress)};
    case StepProgress::Processing: {
        // Without a total the service has given no progress yet, so the bar shows no figure
        // either.
        if (progress.total <= 0)
            return {CardWords::tr("Queued at the service") + note, -1};
        CardProgressLine line = percentLine(CardWords::tr("At the service"), progress, rate);
        line.text += note;
        return line;
    }
    default:
        return {CardWords::tr("Starting the upload") + note, -1};
    }
}

CardProgressLine postProcessingLine(const std::string &details, const StepProgress &progress, const StepRate &rate)
{
    // The one report of post-processing worth reading as it stands.
    static const std::string failedPrefix = "Post processing finished; ";
    // A prefix test: searching from position 0 backwards can match only at the start. What follows
    // the prefix becomes the line, so "Post processing finished; disk full" shows "Disk full".
    // Both finishing texts are tested before the numbers, which may still be those of the step.
    if (details.rfind(failedPrefix, 0) == 0) {
        QString rest = QString::fromStdString(details.substr(failedPrefix.size()));
        if (!rest.isEmpty())
            rest[0] = rest.at(0).toUpper();
        return {rest, 1000};
    }
    if (details == "Post processing finished")
        return {CardWords::tr("Saving the result"), 1000};
    if (progress.step == StepProgress::PostProcessing && progress.total > 0)
        return percentLine(CardWords::tr("Adjusting the downloaded audio"), progress, rate);
    return {CardWords::tr("Adjusting the downloaded audio"), -1};
}

} // namespace

// CardMirror calls this right after sampling the rate with the same progress, so the speed belongs
// to the step shown. It passes on the text and the position only where they differ from the last
// ones.
CardProgressLine describe(int state, const std::string &details, const StepProgress &progress,
                          const StepRate &rate)
{
    switch (state) {
    case FileState::Waiting: return {CardWords::tr("In the queue"), 0};
    case FileState::Paused: return {CardWords::tr("Will not start until resumed"), 0};
    case FileState::PreProcessing: return preProcessingLine(details, progress, rate);
    case FileState::Running: return runningLine(details, progress, rate);
    case FileState::PostProcessing: return postProcessingLine(details, progress, rate);
    // A finished card shows the text its file was left with, as it stands
    // (what the result handling puts there for it).
    case FileState::Done: return {QString::fromStdString(details), 1000};
    default: return {QString::fromStdString(details), 0};
    }
}

} // namespace cardprogress
