#include "audio/postprocessing.h"

#include "audio/audiolog.h"
#include "audio/monostereoconverter.h"
#include "audio/normalization.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {
// The passes over the audio that each normalised output takes: the
// source's measurement, the write and the output's measurement.
constexpr int kPassesPerOutput = 3;
}

PostProcessing::~PostProcessing()
{
    // run() works on this object's members, so they must outlive it. The flag is looked at between
    // files and targets; a file being measured or written is completed first.
    worker.requestCancel();
    worker.wait();
}

void PostProcessing::start()
{
    if (m_started)
        throw std::runtime_error("PostProcessing: started already called");
    m_started = true;
    m_steps = steps.normalizations(isVideo);
    worker.start([this] { run(); });
}

QStringList PostProcessing::outputFiles() const
{
    QStringList files;
    for (const Output &output : m_outputs)
        files.append(output.file);
    return files;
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
    // The passes are planned before the mono conversion, so the bar moves
    // from the start; the conversion may leave one work file fewer or more
    // than planned.
    int targets = 0;
    for (const ProcessingSteps::Normalization &step : std::as_const(m_steps))
        targets += step.isUsable() ? 1 : 0;
    const int plannedFiles = convertToMono && keepStereo ? 2 : 1;
    m_progress.plan((convertToMono ? 1 : 0) + targets * plannedFiles * kPassesPerOutput);
    prepareWorkFiles();
    if (convertToMono)
        m_progress.endPass();
    m_progress.plan(targets * (int(m_workFiles.size()) - plannedFiles) * kPassesPerOutput);

    bool anyRun = false;
    for (m_currentOperation = 0; m_currentOperation < m_steps.size() && !worker.isCancelRequested();
         ++m_currentOperation)
        anyRun = normalize(m_steps.at(m_currentOperation)) || anyRun;
    // Without any normalisation the mono file (and the kept stereo one) are
    // the results themselves.
    if (m_converted && !anyRun)
        for (const QString &file : std::as_const(m_workFiles))
            m_outputs.append(Output{file, ProcessingSteps::Normalization()});
    // Passes skipped by a failure or a cancel count as over.
    m_progress.finish();

    // The figures of every result go into the last status, which the
    // file's card keeps.
    QString status = QStringLiteral("Post processing finished");
    QStringList described;
    for (const Result &result : m_results)
        described.append(describe(result));
    if (!described.isEmpty())
        status += QStringLiteral(": ") + described.join(QStringLiteral("; "));
    if (!m_errors.isEmpty()) {
        QStringList names;
        for (const QString &file : std::as_const(m_failedFiles))
            names.append(QFileInfo(file).fileName());
        status += QStringLiteral("; loudness measurement failed for: ") + names.join(QStringLiteral(", "));
    }
    if (!m_refusedTargets.isEmpty())
        status += QStringLiteral("; loudness targets refused (%1 to %2 only): %3")
                      .arg(double(ProcessingSteps::lowestTarget))
                      .arg(double(ProcessingSteps::highestTarget))
                      .arg(ywutil::escapedForLog(m_refusedTargets.join(QStringLiteral(", "))));
    setStatus(status);
}

QString PostProcessing::describe(const Result &result)
{
    QString text = QString::number(result.figures.lufs, 'f', 1) + QStringLiteral(" LUFS, ")
        + QString::number(result.figures.truePeakDb(), 'f', 1) + QStringLiteral(" dBTP");
    if (result.limitedDb > normalization::kReportedLimitingDb)
        text += QStringLiteral(", limited by ") + QString::number(result.limitedDb, 'f', 1) + QStringLiteral(" dB");
    if (result.clipDb > 0.0)
        text += QStringLiteral(", would clip by ") + QString::number(result.clipDb, 'f', 1) + QStringLiteral(" dB");
    return text;
}

void PostProcessing::prepareWorkFiles()
{
    if (!convertToMono) {
        m_workFiles.append(inputFile);
        return;
    }
    QString path = inputFile;
    const int at = path.lastIndexOf(ProcessingSteps::dualMonoSuffix);
    if (at >= 0)
        path.remove(at, ProcessingSteps::dualMonoSuffix.size());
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

// Returns false when the parameter names no target; the line then does
// nothing.
bool PostProcessing::normalize(const ProcessingSteps::Normalization &step)
{
    const QString &parameter = step.parameter;
    if (!step.isUsable()) {
        if (step.outOfRange) {
            qCWarning(lcAudio).noquote() << QStringLiteral("Refused the loudness target \"%1\": only %2 to %3 LUFS or dB RMS are used")
                                                .arg(ywutil::escapedForLog(parameter))
                                                .arg(double(ProcessingSteps::lowestTarget))
                                                .arg(double(ProcessingSteps::highestTarget));
            m_refusedTargets.append(parameter);
        }
        return false;
    }

    setStatus(QStringLiteral("Normalizing to: ") + parameter);
    for (const QString &file : std::as_const(m_workFiles)) {
        if (worker.isCancelRequested())
            break;
        normalizeFile(file, step);
    }
    return true;
}

void PostProcessing::normalizeFile(const QString &file, const ProcessingSteps::Normalization &step)
{
    const float target = step.target;
    const QString unit = step.unitText();
    // The measurements and the writer ask the stage's own cancel flag, so
    // a cancel or the wait at exit ends them within a block.
    const auto cancelled = [this] { return worker.isCancelRequested(); };
    const bool lufs = step.unit == ProcessingSteps::Unit::Lufs;
    LoudnessFigures source;
    try {
        source = LoudnessFigures::measure(file.toStdString(), cancelled, m_progress.reporter());
        m_progress.endPass();
    } catch (const std::exception &e) {
        m_progress.endPass(kPassesPerOutput);
        if (worker.isCancelRequested())
            return;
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
    const double measured = lufs ? source.lufs : source.dbRms;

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
        m_progress.endPass(kPassesPerOutput - 1);
        return;
    }
    // Without a ceiling it is written as asked, but a clipped output is
    // never silent.
    const bool limited = normalization::hasCeiling(truePeakCeiling);
    const double excess = normalization::clipExcessDb(gain, source.truePeak);
    if (excess > 0.0 && !limited)
        qCWarning(lcAudio).noquote() << QStringLiteral("%1 would clip by %2 dB").arg(output, QString::number(excess, 'f', 1));

    const normalization::Written written = normalization::writeNormalized(
        file.toStdString(), output.toStdString(), gain, truePeakCeiling, {target, lufs}, cancelled, &m_progress);
    if (!written.ok) {
        m_progress.endPass(); // the output's measurement
        QFile::remove(output);
        if (cancelled())
            return;
        // A full disk, say: the file goes without this output, and the
        // caller hears why.
        const QString text = QStringLiteral("Cannot write %1: %2")
                                 .arg(QFileInfo(output).fileName(), QString::fromStdString(written.reason));
        qCWarning(lcAudio).noquote() << text;
        setStatus(text);
        m_writeErrors.append(text);
        return;
    }
    m_outputs.append(Output{output, step});
    Result result;
    result.output = output;
    result.figures = written.result;
    result.limitedDb = written.limitedDb;
    result.clipDb = limited ? 0.0 : excess;
    if (result.limitedDb > normalization::kReportedLimitingDb)
        qCInfo(lcAudio).noquote() << QStringLiteral("%1 limited by %2 dB").arg(output, QString::number(written.limitedDb, 'f', 1));
    m_results.push_back(std::move(result));
}
