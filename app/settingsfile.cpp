#include "app/settingsfile.h"

#include "app/applog.h"
#include "app/settings.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace {

const QString trueText = QStringLiteral("true");
const QString falseText = QStringLiteral("false");

// Anything but the exact text "true" gives false, also "True", "1" or an empty element, even for a
// field whose default is true.
bool readBool(QXmlStreamReader &xml)
{
    return xml.readElementText() == trueText;
}

std::string readUtf8(QXmlStreamReader &xml)
{
    return xml.readElementText().toStdString();
}

ScannedFile readScannedFile(QXmlStreamReader &xml)
{
    ScannedFile file;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == u"filePath")
            file.filePath = xml.readElementText();
        else if (name == u"fileSize")
            file.fileSize = xml.readElementText().toLongLong(); // a bad value gives 0
        else if (name == u"MD5")
            file.MD5 = readUtf8(xml);
        else
            xml.skipCurrentElement();
    }
    return file;
}

// A true-peak ceiling: a number of dBTP from -20 to 0, or "none". Anything
// else reads as none, so that a damaged value never limits anybody's audio
// by surprise.
double readCeiling(QXmlStreamReader &xml)
{
    bool ok = false;
    const double value = xml.readElementText().trimmed().toDouble(&ok);
    return ok && value >= -20.0 && value <= 0.0 ? value : NAN;
}

void writeCeiling(QXmlStreamWriter &xml, const QString &name, double value)
{
    xml.writeTextElement(name, std::isfinite(value) ? QString::number(value, 'g', 6) : QStringLiteral("none"));
}

// Fills a record that is already in the list, so a parse error part-way
// keeps what was read of it.
void readScanPath(QXmlStreamReader &xml, ScanPath &sp)
{
    // A folder stored before the ceiling existed had none.
    sp.postProcessing_TruePeakCeiling = NAN;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == u"path")
            sp.path = xml.readElementText();
        else if (name == u"showDialog")
            sp.showDialog = readBool(xml);
        else if (name == u"preset")
            sp.preset = readUtf8(xml);
        else if (name == u"encodeToMP3_bitRate")
            sp.encodeToMP3_bitRate = xml.readElementText();
        else if (name == u"outputPath")
            sp.outputPath = xml.readElementText();
        else if (name == u"outputSuffix")
            sp.outputSuffix = xml.readElementText();
        else if (name == u"enabled")
            sp.enabled = readBool(xml);
        else if (name == u"encodeToMP3")
            sp.encodeToMP3 = readBool(xml);
        else if (name == u"encodeToMP3_suffix")
            sp.encodeToMP3_suffix = xml.readElementText();
        else if (name == u"deleteWAVafterMP3Encoding")
            sp.deleteWAVafterMP3Encoding = readBool(xml);
        else if (name == u"postProcessing_Arguments")
            sp.postProcessing_Arguments = xml.readElementText();
        else if (name == u"preProcessing_Arguments")
            sp.preProcessing_Arguments = xml.readElementText();
        else if (name == u"postProcessing_TruePeakCeiling")
            sp.postProcessing_TruePeakCeiling = readCeiling(xml);
        else if (name == u"preProcessing_Result") {
            bool ok = false;
            const int value = xml.readElementText().toInt(&ok);
            if (ok)
                sp.preProcessing_Result = value;
        } else if (name == u"dedicatedVideoFolder")
            sp.dedicatedVideoFolder = readBool(xml);
        else if (name == u"videoNormCustomSettings")
            sp.videoNormCustomSettings = readBool(xml);
        else if (name == u"monoProcessing_ConvertToDualStereo")
            sp.monoProcessing_ConvertToDualStereo = readBool(xml);
        else if (name == u"monoProcessing_KeepConverted")
            sp.monoProcessing_KeepConverted = readBool(xml);
        else if (name == u"ScannedFile")
            sp.scannedFiles.push_back(readScannedFile(xml));
        else
            xml.skipCurrentElement();
    }
}

// A number out of range is taken as the nearest allowed one; anything else
// that is not a number leaves the default.
int readParallelJobs(QXmlStreamReader &xml)
{
    bool ok = false;
    const int value = xml.readElementText().trimmed().toInt(&ok);
    if (!ok)
        return Settings::maxParallelJobs;
    return std::clamp(value, Settings::minParallelJobs, Settings::maxParallelJobs);
}

void readSettingsElement(QXmlStreamReader &xml, Settings &s)
{
    // A file from before the loudness tool had a ceiling meant none.
    s.loudnessTruePeakCeiling = NAN;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == u"ScanPath") {
            s.scanPaths.emplace_back();
            readScanPath(xml, s.scanPaths.back());
        } else if (name == u"showFirstTime_AddWatchFolderDialog")
            s.showFirstTime_AddWatchFolderDialog = readBool(xml);
        else if (name == u"hideWhenClosed")
            s.hideWhenClosed = readBool(xml);
        else if (name == u"parallelJobs")
            s.parallelJobs = readParallelJobs(xml);
        else if (name == u"rememberPassword")
            s.rememberPassword = readBool(xml);
        else if (name == u"FFMPEGPath")
            s.FFMPEGPath = readUtf8(xml);
        else if (name == u"loudnessTruePeakCeiling")
            s.loudnessTruePeakCeiling = readCeiling(xml);
        else if (name == u"queueSplitterSizes")
            s.queueSplitterSizes = readUtf8(xml);
        else if (name == u"apiURL")
            s.apiURL = readUtf8(xml);
        else if (name == u"wUsername")
            s.wUsername = readUtf8(xml);
        else if (name == u"wPassword")
            s.wPassword = Settings::unscramblePassword(xml.readElementText());
        else
            xml.skipCurrentElement();
    }
}

// A reader turns every line break into "\n", as XML demands, so a carriage
// return (a file name may hold one) goes out as a character reference and
// comes back as it was.
void writeText(QXmlStreamWriter &xml, const QString &name, const QString &text)
{
    if (!text.contains(QLatin1Char('\r'))) {
        xml.writeTextElement(name, text);
        return;
    }
    xml.writeStartElement(name);
    // n carriage returns give n + 1 pieces, so a reference goes before each piece but the first.
    // "a", return, "b" is written as a, reference, b; a text that starts with a return has an
    // empty first piece, and the reference comes first.
    const QStringList pieces = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        if (!pieces.at(i).isEmpty())
            xml.writeCharacters(pieces.at(i));
    }
    xml.writeEndElement();
}

// Writes exactly the two texts that readBool tells apart.
void writeBool(QXmlStreamWriter &xml, const QString &name, bool value)
{
    xml.writeTextElement(name, value ? trueText : falseText);
}

// Goes through writeText, so a carriage return survives in these fields as well.
void writeUtf8(QXmlStreamWriter &xml, const QString &name, const std::string &value)
{
    writeText(xml, name, QString::fromStdString(value));
}

// XML 1.0 has no way to carry most control characters, not even as a
// character reference, and the writer gives up on the whole document at the
// first one. Names on disk may hold them.
bool storableInXml(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A proper pair stands for a character above 0xFFFF, which XML allows, so both halves are
        // passed over together. A lone half lies in 0xD800 to 0xDFFF, between the two ranges
        // below, and is refused.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        // Tab, line feed and carriage return are the control characters let through below 0x20.
        // 0x01 is refused, and so are 0xFFFE and 0xFFFF at the upper end.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                             || (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed)
            return false;
    }
    return true;
}

void writeScanPath(QXmlStreamWriter &xml, const ScanPath &sp)
{
    xml.writeStartElement(QStringLiteral("ScanPath"));
    writeText(xml, QStringLiteral("path"), sp.path);
    writeBool(xml, QStringLiteral("showDialog"), sp.showDialog);
    writeUtf8(xml, QStringLiteral("preset"), sp.preset);
    writeText(xml, QStringLiteral("encodeToMP3_bitRate"), sp.encodeToMP3_bitRate);
    writeText(xml, QStringLiteral("outputPath"), sp.outputPath);
    writeText(xml, QStringLiteral("outputSuffix"), sp.outputSuffix);
    writeBool(xml, QStringLiteral("enabled"), sp.enabled);
    writeBool(xml, QStringLiteral("encodeToMP3"), sp.encodeToMP3);
    writeText(xml, QStringLiteral("encodeToMP3_suffix"), sp.encodeToMP3_suffix);
    writeBool(xml, QStringLiteral("deleteWAVafterMP3Encoding"), sp.deleteWAVafterMP3Encoding);
    writeText(xml, QStringLiteral("postProcessing_Arguments"), sp.postProcessing_Arguments);
    writeText(xml, QStringLiteral("preProcessing_Arguments"), sp.preProcessing_Arguments);
    writeCeiling(xml, QStringLiteral("postProcessing_TruePeakCeiling"), sp.postProcessing_TruePeakCeiling);
    xml.writeTextElement(QStringLiteral("preProcessing_Result"), QString::number(sp.preProcessing_Result));
    writeBool(xml, QStringLiteral("dedicatedVideoFolder"), sp.dedicatedVideoFolder);
    writeBool(xml, QStringLiteral("videoNormCustomSettings"), sp.videoNormCustomSettings);
    writeBool(xml, QStringLiteral("monoProcessing_ConvertToDualStereo"), sp.monoProcessing_ConvertToDualStereo);
    writeBool(xml, QStringLiteral("monoProcessing_KeepConverted"), sp.monoProcessing_KeepConverted);
    for (const ScannedFile &file : sp.scannedFiles) {
        // One such name must not cost every other record: it is left out
        // (the file counts as new at the next start), the rest is saved.
        if (!storableInXml(file.filePath)) {
            qCWarning(lcApp).noquote() << "Record not saved, its name cannot be stored in settings.xml:"
                                       << file.filePath.toUtf8().toPercentEncoding("/ ");
            continue;
        }
        xml.writeStartElement(QStringLiteral("ScannedFile"));
        writeText(xml, QStringLiteral("filePath"), file.filePath);
        xml.writeTextElement(QStringLiteral("fileSize"), QString::number(file.fileSize));
        writeUtf8(xml, QStringLiteral("MD5"), file.MD5);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

} // namespace

namespace SettingsFile {

// Returns false on a parse error, with the values read before it already in settings. problem may
// be null when the caller does not want the position and text of the error.
bool read(QIODevice &device, Settings &settings, QString *problem)
{
    QXmlStreamReader xml(&device);
    // Token by token at the top: readNextStartElement() would read past the
    // end of the document and report a premature end for every whole file.
    // An error ends the loop like the end of the document; we keep what we have.
    while (!xml.atEnd()) {
        // The XML declaration, comments and white space around the root arrive as tokens of other
        // kinds and are passed over.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"Settings") {
            // Held for the whole element because records are appended to scanPaths while parsing.
            // The mutex is not recursive, so nothing called from readSettingsElement may lock it
            // again.
            std::lock_guard<std::mutex> lock(settings.settingsMutex);
            readSettingsElement(xml, settings);
        } else {
            xml.skipCurrentElement();
        }
    }
    // An empty device ends up here as an error as well, a premature end; loadSettings tells that
    // case apart by the file size.
    if (!xml.hasError())
        return true;
    if (problem)
        *problem = QStringLiteral("line %1, column %2: %3")
                       .arg(xml.lineNumber())
                       .arg(xml.columnNumber())
                       .arg(xml.errorString());
    return false;
}

bool write(QIODevice &device, const Settings &s)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Settings"));
    writeBool(xml, QStringLiteral("showFirstTime_AddWatchFolderDialog"), s.showFirstTime_AddWatchFolderDialog);
    writeBool(xml, QStringLiteral("hideWhenClosed"), s.hideWhenClosed);
    writeBool(xml, QStringLiteral("rememberPassword"), s.rememberPassword);
    xml.writeTextElement(QStringLiteral("parallelJobs"), QString::number(s.parallelJobs));
    writeUtf8(xml, QStringLiteral("FFMPEGPath"), s.FFMPEGPath);
    writeCeiling(xml, QStringLiteral("loudnessTruePeakCeiling"), s.loudnessTruePeakCeiling);
    writeUtf8(xml, QStringLiteral("apiURL"), s.apiURL);
    writeUtf8(xml, QStringLiteral("wUsername"), s.wUsername);
    if (!s.queueSplitterSizes.empty())
        writeUtf8(xml, QStringLiteral("queueSplitterSizes"), s.queueSplitterSizes);
    {
        std::lock_guard<std::mutex> lock(s.settingsMutex);
        for (const ScanPath &sp : s.scanPaths)
            writeScanPath(xml, sp);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError();
}

} // namespace SettingsFile
