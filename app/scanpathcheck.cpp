#include "scanpathcheck.h"

#include "scanpath.h"

#include <QFileInfo>

#include <algorithm>

QString scanPathError(const ScanPath &folder, const std::vector<std::string> &presets)
{
    if (!QFileInfo::exists(folder.path))
        return QStringLiteral("The path ") + folder.path + QStringLiteral(" does not exist.");
    if (!folder.outputPath.isEmpty() && !QFileInfo::exists(folder.outputPath))
        return QStringLiteral("The output path ") + folder.outputPath + QStringLiteral(" does not exist.");
    if (std::find(presets.begin(), presets.end(), folder.preset) == presets.end())
        return QStringLiteral("The preset ") + QString::fromStdString(folder.preset) + QStringLiteral(" is not valid.");
    // Post-processing marks its outputs with the target in these words
    // ("take -19 lufs"); a suffix holding them would pass for such a mark.
    if (folder.outputSuffix.contains(QLatin1String("lufs")) || folder.outputSuffix.contains(QLatin1String("dbrms")))
        return QStringLiteral("lufs/dbrms (lowercase) not allowed in suffix");
    return QString();
}
