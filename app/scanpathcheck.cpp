#include "app/scanpathcheck.h"

#include "app/scanpath.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

QString scanPathError(const ScanPath &folder, const std::vector<std::string> &presets)
{
    // Translated where a translation is installed (the desktop program);
    // brivasto-watch installs none and reports them in English.
    if (!QFileInfo::exists(folder.path))
        return QCoreApplication::translate("ScanPathCheck", "The path %1 does not exist.").arg(folder.path);
    if (!folder.outputPath.isEmpty() && !QFileInfo::exists(folder.outputPath))
        return QCoreApplication::translate("ScanPathCheck", "The output path %1 does not exist.").arg(folder.outputPath);
    if (std::find(presets.begin(), presets.end(), folder.preset) == presets.end()) {
        const QString preset = QString::fromStdString(folder.preset);
        if (preset.isEmpty())
            return QCoreApplication::translate("ScanPathCheck", "The folder %1 has no preset. Choose one.")
                .arg(folder.path);
        // Not signed in: nothing is known to be offered.
        if (presets.empty())
            return QCoreApplication::translate("ScanPathCheck",
                                               "The preset \"%1\" of %2 cannot be checked before the service's "
                                               "presets have arrived. Sign in first.")
                .arg(preset, folder.path);
        return QCoreApplication::translate("ScanPathCheck",
                                           "The preset \"%1\" of %2 is no longer offered by the service. Choose "
                                           "another one.")
            .arg(preset, folder.path);
    }
    // Post-processing marks its outputs with the target in these words
    // ("take -19 lufs"); a suffix holding them would pass for such a mark.
    if (folder.outputSuffix.contains(QLatin1String("lufs")) || folder.outputSuffix.contains(QLatin1String("dbrms")))
        return QCoreApplication::translate("ScanPathCheck", "lufs/dbrms (lowercase) not allowed in suffix");
    return QString();
}
