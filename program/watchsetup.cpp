/*
 * Carries out set-up and status commands on the settings and journal that the caller passes in,
 * with results on standard output and refusals on standard error. Adding or removing a folder
 * first makes its path absolute and tests the request against a copy of the folder list; the
 * settings are changed and saved after that, so a request refused by those tests leaves them as
 * they were.
 */
#include "program/watchsetup.h"

#include "app/appconfig.h"
#include "queue/journal.h"
#include "queue/journalentry.h"
#include "app/scanpath.h"
#include "app/scanpathcheck.h"
#include "app/settings.h"
#include "app/ywutil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace watchsetup {

namespace {

void out(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
}

// The 2 goes back as the exit status, so a caller can end with return refuse(...).
int refuse(const QString &text)
{
    std::fprintf(stderr, "brivasto-watch: %s\n", qPrintable(text));
    return 2;
}

QString absolute(const QString &path)
{
    // An empty path stays empty and is not resolved against the current directory: printFolders
    // shows an empty output path as results beside the sources.
    return path.isEmpty() ? path : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Returns the first entry that equals the text as a whole, in its part before the colon or in its
// part after it. With the entry "3: Speech", the texts "3: Speech", "3" and "Speech" each give "3:
// Speech".
std::string matchPreset(const QString &wanted, const std::vector<std::string> &presets)
{
    const std::string text = wanted.toStdString();
    for (const std::string &entry : presets) {
        // The first ": " counts, so a name may hold another one: "5: A: B" splits into "5" and "A:
        // B".
        const std::size_t colon = entry.find(": ");
        if (entry == text || (colon != std::string::npos
                              && (entry.compare(0, colon, text) == 0 ? colon == text.size()
                                                                     : entry.substr(colon + 2) == text)))
            return entry;
    }
    return text; // refused by the check, named as given
}

bool save(Settings &settings)
{
    return appconfig::saveSettingsOnExit(settings);
}

} // namespace

void printFolders(const Settings &settings)
{
    for (const ScanPath &folder : settings.scanPathsCopy()) {
        out(folder.path + QLatin1Char('\t') + QString::fromStdString(folder.preset) + QLatin1Char('\t')
            + (folder.outputPath.isEmpty() ? QStringLiteral("(beside the sources)") : folder.outputPath));
    }
}

int addFolder(Settings &settings, const QString &path, const QString &preset, const QString &output,
              const std::vector<std::string> &presets)
{
    ScanPath folder;
    folder.path = absolute(path);
    folder.outputPath = absolute(output);
    folder.preset = matchPreset(preset, presets);
    const QString error = scanPathError(folder, presets);
    if (!error.isEmpty())
        return refuse(error);
    for (const ScanPath &known : settings.scanPathsCopy()) {
        if (known.isSameEntry(folder))
            return refuse(QStringLiteral("Found duplicate: ") + known.identityKey());
    }
    settings.addScanPath(folder);
    if (!save(settings))
        return refuse(QStringLiteral("Error saving settings"));
    out(QStringLiteral("Watching ") + folder.path);
    return 0;
}

int removeFolder(Settings &settings, const QString &path)
{
    const QString wanted = absolute(path);
    std::vector<ScanPath> kept;
    bool removed = false;
    // Each entry with this path goes, not just the first, so a folder watched with several presets
    // is dropped by one call.
    for (const ScanPath &folder : settings.scanPathsCopy()) {
        if (ywutil::isSamePath(folder.path, wanted))
            removed = true;
        else
            kept.push_back(folder);
    }
    if (!removed)
        return refuse(QStringLiteral("No watched folder ") + wanted);
    settings.applyScanPaths(kept);
    if (!save(settings))
        return refuse(QStringLiteral("Error saving settings"));
    out(QStringLiteral("No longer watching ") + wanted);
    return 0;
}

void printPresets(const std::vector<std::string> &presets)
{
    for (const std::string &entry : presets)
        out(QString::fromStdString(entry));
}

void printStatus(Journal &journal, qint64 nowMs)
{
    // Start of the local day that holds nowMs: for 15:30 that is the midnight before, so a file
    // finished at 23:59 on the previous evening is not counted.
    const qint64 today = QDateTime::fromMSecsSinceEpoch(nowMs).date().startOfDay().toMSecsSinceEpoch();
    // Kept apart from the rest: they wait for an answer in the window.
    int waiting = int(journal.takeOffered().size());
    int running = 0;
    int doneToday = 0;
    QStringList errors;
    for (const JournalEntry &entry : journal.loaded()) {
        switch (entry.stage) {
        case JournalEntry::Taken:
        case JournalEntry::Offered:
            ++waiting;
            break;
        case JournalEntry::BodySent:
        case JournalEntry::JobKnown:
        case JournalEntry::Downloaded:
            ++running;
            break;
        case JournalEntry::Done:
            doneToday += entry.finishedAtMs >= today ? 1 : 0;
            break;
        // Failures are listed whatever their day, unlike the finished files above.
        case JournalEntry::Failed:
            errors << entry.source + QStringLiteral(": ") + entry.error;
            break;
        default:
            break;
        }
    }
    out(QStringLiteral("Waiting: %1").arg(waiting));
    out(QStringLiteral("Running: %1").arg(running));
    out(QStringLiteral("Done today: %1").arg(doneToday));
    out(QStringLiteral("Errors: %1").arg(errors.size()));
    for (const QString &line : errors)
        out(QStringLiteral("  ") + line);
}

} // namespace watchsetup
