#include "app/scanpathcheck.h"

#include "app/scanpath.h"

#include <QFileInfo>

#include <algorithm>

QString scanPathError(const ScanPath &folder, const std::vector<std::string> &presets)
{
    if (!QFileInfo::exists(folder.path))
        return QStringLiteral("The path ") + folder.path + QStringLiteral(" does not exist.");
    if (!folder.outputPath.isEmpty() && !QFileInfo::exists(folder.outputPath))
        return QStringLiteral("The output path ") + folder.outputPath + QStringLiteral(" does not exist.");
    if (std::find(presets.begin(), presets.end(), folder.preset) == presets.end()) {
        const QString preset = QString::fromStdString(folder.preset);
        if (preset.isEmpty())
            return QStringLiteral("The folder %1 has no preset. Choose one.").arg(folder.path);
        // Not signed in: nothing is known to be offered.
        if (presets.empty())
            return QStringLiteral("The preset \"%1\" of %2 cannot be checked before the service's presets have "
                                  "arrived. Sign in first.")
                .arg(preset, folder.path);
        return QStringLiteral("The preset \"%1\" of %2 is no longer offered by the service. Choose another one.")
            .arg(preset, folder.path);
    }
    // Post-processing marks its outputs with the target in these words
    // ("take -19 lufs"); a suffix holding them would pass for such a mark.
    if (folder.outputSuffix.contains(QLatin1String("lufs")) || folder.outputSuffix.contains(QLatin1String("dbrms")))
        return QStringLiteral("lufs/dbrms (lowercase) not allowed in suffix");
    return QString();
}
