#include "postprocessing.h"

#include "audiolog.h"
#include "gainwriter.h"
#include "loudnessmeter.h"
#include "monostereoconverter.h"
#include "normalization.h"
#include "ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {
constexpr int kParameterIndex = 9;
}

PostProcessing::~PostProcessing()
{
    worker.requestCancel();
    worker.wait();
}

void PostProcessing::start()
{
    if (m_started)
        throw std::runtime_error("PostProcessing: started already called");
    m_started = true;
    m_parameters = normalizeParametersOf(arguments, isVideo);
    worker.start([this] { run(); });
}

QString PostProcessing::currentStatus() const
{
    return worker.status();
}

void PostProcessing::setStatus(const QString &text)
{
    worker.setStatus(text);
    qCDebug(lcAudio).noquote() << text;
}

void PostProcessing::run()
{
    prepareWorkFiles();

    bool anyRun = false;
    for (m_currentOperation = 0; m_currentOperation < m_parameters.size() && !worker.isCancelRequested();
         ++m_currentOperation)
        anyRun = normalize(m_parameters.at(m_currentOperation)) || anyRun;
    // Without any normalisation the mono file (and the kept stereo one) are
    // the results themselves.
    if (m_converted && !anyRun)
        m_outputFiles = m_workFiles;

    if (m_errors.isEmpty()) {
        setStatus(QStringLiteral("Post processing finished"));
    } else {
        QStringList names;
        for (const QString &file : std::as_const(m_failedFiles))
            names.append(QFileInfo(file).fileName());
        setStatus(QStringLiteral("Post processing finished; loudness measurement failed for: ")
                  + names.join(QStringLiteral(", ")));
    }
}

void PostProcessing::prepareWorkFiles()
{
    if (!convertToMono) {
        m_workFiles.append(inputFile);
        return;
    }
    QString path = inputFile;
    const int at = path.lastIndexOf(dualMonoSuffix);
    if (at >= 0)
        path.remove(at, dualMonoSuffix.size());
    const QString target = ywutil::uniqueFileName(ywutil::changeExtension(path, QStringLiteral("tmp")), false);

    MonoStereoConverter converter;
    converter.setInput(inputFile.toStdString());
    converter.setOutput(target.toStdString());
    converter.setMode(MonoStereoConverter::StereoToMono);
    const bool started = !target.isEmpty() && converter.start(true);
    const MonoStereoConverter::ConversionStatus status = converter.currentStatus();
    qCDebug(lcAudio) << "Mono conversion status:" << status;
    if (!started || status != MonoStereoConverter::Converted) {
        // The downloaded file stays the one to normalise.
        m_workFiles.append(inputFile);
        return;
    }
    // Only now that the mono file exists may the download go.
    if (keepStereo)
        m_workFiles.append(inputFile);
    else
        QFile::remove(inputFile);
    m_workFiles.append(target);
    m_convertedFile = target;
    m_converted = true;
}

QStringList PostProcessing::normalizeParametersOf(const QString &arguments, bool isVideo)
{
    QStringList parameters;
    const QStringList lines = arguments.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        if (line.startsWith(opNormalize) || (isVideo && line.startsWith(opVideoNormalize)))
            parameters.append(line.mid(kParameterIndex).trimmed());
    return parameters;
}

bool PostProcessing::parseTarget(const QString &parameter, float &target, QString &unit)
{
    QString value = parameter.toLower().trimmed();
    QString found;
    if (value.endsWith(QLatin1String("dbrms"))) {
        found = QStringLiteral("dbrms");
        value.chop(5);
    } else if (value.endsWith(QLatin1String("lufs"))) {
        found = QStringLiteral("lufs");
        value.chop(4);
    } else {
        return false;
    }
    bool ok = false;
    const float number = value.trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    target = number;
    unit = found;
    return true;
}

// Returns false when the parameter names no target; the line then does
// nothing.
bool PostProcessing::normalize(const QString &parameter)
{
    float target = 0.0f;
    QString unit;
    if (!parseTarget(parameter, target, unit))
        return false;

    setStatus(QStringLiteral("Normalizing to: ") + parameter);
    for (const QString &file : std::as_const(m_workFiles)) {
        if (worker.isCancelRequested())
            break;
        normalizeFile(file, target, unit);
    }
    return true;
}

void PostProcessing::normalizeFile(const QString &file, float target, const QString &unit)
{
    double measured = 0.0;
    double peak = 0.0;
    try {
        LoudnessMeter meter(file.toStdString(), "K-weighting", 0.4f);
        meter.integratedLoudness();
        measured = unit == QLatin1String("lufs") ? meter.lufs() : meter.dbRms();
        peak = meter.peak();
    } catch (const std::exception &e) {
        // The file cannot be measured, so no gain can be derived: it gets no
        // outputs, and the run goes on with the others.
        const QString text = QStringLiteral("Loudness measurement failed for %1: %2")
                                 .arg(QDir::toNativeSeparators(file), QString::fromUtf8(e.what()));
        qCWarning(lcAudio).noquote() << text;
        setStatus(text);
        m_errors.append(text);
        if (!m_failedFiles.contains(file))
            m_failedFiles.append(file);
        return;
    }

    float gain = 1.0f;
    // A silent file (no block above the gates) is written unchanged.
    if (std::isfinite(measured))
        gain = normalization::gainFor(target, measured);
    qCDebug(lcAudio) << "Gain for " << file << gain;

    const QFileInfo info(file);
    const QString name = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char(' ')
                         + QString::number(double(target), 'g', 6) + QLatin1Char(' ') + unit
                         + QStringLiteral(".tmp");
    // Reserved under a free name: a file of the user's that happens to carry
    // this name is never written over.
    const QString output = ywutil::uniqueFileName(QDir::toNativeSeparators(name), true);
    if (output.isEmpty()) {
        qCWarning(lcAudio) << "No free name for the normalised file" << name;
        return;
    }
    // Written as asked, but a clipped output is never silent.
    const double excess = normalization::clipExcessDb(gain, peak);
    if (excess > 0.0)
        qCWarning(lcAudio).noquote() << QStringLiteral("%1 would clip by %2 dB").arg(output, QString::number(excess, 'f', 1));

    GainWriter writer;
    writer.setInput(file.toStdString());
    writer.setOutput(output.toStdString());
    writer.setGain(gain);
    const auto failed = [this, &output, &writer] {
        QFile::remove(output);
        const QString text = QStringLiteral("Cannot write %1: %2")
                                 .arg(QFileInfo(output).fileName(), QString::fromStdString(writer.errorReason()));
        qCWarning(lcAudio).noquote() << text;
        setStatus(text);
        m_writeErrors.append(text);
    };
    if (!writer.start()) {
        failed();
        return;
    }
    while (!writer.isFinished())
        QThread::msleep(100);
    writer.stop();
    if (writer.succeeded())
        m_outputFiles.append(output);
    else if (!worker.isCancelRequested())
        failed();
    else
        QFile::remove(output);
}
