#include "audio/preprocessing.h"

#include "audio/audiolog.h"
#include "audio/gainwriter.h"
#include "audio/monostereoconverter.h"
#include "audio/runprocess.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <memory>
#include <stdexcept>

namespace {
#ifdef Q_OS_WIN
const char *const kDenoiserExe = "{ExecutableFolder}/deepfilternet/deepfilternet.exe";
#else
const char *const kDenoiserExe = "{ExecutableFolder}/deepfilternet/deepfilternet";
#endif
const char *const kDenoiserModel = "{ExecutableFolder}/deepfilternet/model";
constexpr int kParameterIndex = 9;
} // namespace

PreProcessing::PreProcessing()
    : denoiserExe(QString::fromLatin1(kDenoiserExe))
    , denoiserModel(QString::fromLatin1(kDenoiserModel))
{
}

PreProcessing::~PreProcessing()
{
    qCDebug(lcAudio) << "Destructor called";
    if (m_started && !workerThread.isFinished()) {
        // The run stops before its next operation; a denoiser run in
        // progress stops waiting, and its program is ended with the runner.
        workerThread.requestCancel();
        workerThread.quitEventLoops();
        workerThread.wait();
    }
    qCDebug(lcAudio) << "Stop finished";
}

void PreProcessing::start()
{
    if (m_started)
        throw std::runtime_error("PreProcessing: Start already called");

    m_operations = operationsFor(arguments);
    workerThread.start([this] { _processingThreadProc(); });
    m_started = true;
}

QString PreProcessing::currentStatus() const
{
    return workerThread.status();
}

void PreProcessing::setStatus(const QString &text)
{
    workerThread.setStatus(text);
    qCDebug(lcAudio).noquote() << text;
}

QStringList PreProcessing::operationsFor(const QString &arguments)
{
    QStringList operations = arguments.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int wav = operations.indexOf(opToWav);
    if (wav >= 0) {
        operations.removeAt(wav);
        operations.insert(0, opToWav);
    }
    return operations;
}

QString PreProcessing::parameterOf(const QString &line)
{
    return line.mid(kParameterIndex).trimmed();
}

QStringList PreProcessing::denoiserOptionsOf(const QString &parameter)
{
    return parameter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString PreProcessing::outputSuffixFor(const QString &arguments)
{
    QString suffix;
    const QStringList lines = arguments.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const bool skip = line.contains(QLatin1String("SKIP"));
        if (line.contains(opNoiseReduction) && !skip)
            suffix += QStringLiteral("-nr");
        if (line.contains(opMonoToStereo) && !skip)
            suffix += dualMonoSuffix;
    }
    return suffix;
}

void PreProcessing::_processingThreadProc()
{
    m_succeeded = true;
    for (m_currentOperation = 0; m_currentOperation < m_operations.size(); ++m_currentOperation) {
        if (workerThread.isCancelRequested()) {
            m_succeeded = false;
            m_lastError = QStringLiteral("Pre processing stopped");
            break;
        }
        const QString target = outputFile + QString::number(m_currentOperation);
        const OperationResult result = runOperation(m_operations.at(m_currentOperation), target);
        if (result == Failed) {
            m_succeeded = false;
            break;
        }
        if (result == Done)
            ++m_operationsDone;
    }
    mergeResult();
    setStatus(QStringLiteral("Pre processing finished"));
}

PreProcessing::OperationResult PreProcessing::runOperation(const QString &line, const QString &target)
{
    const QString parameter = parameterOf(line);
    const QString source = m_intermediateFile.isEmpty() ? inputFile : m_intermediateFile;
    if (line.startsWith(opNoiseReduction))
        return noiseReductionOperation(parameter, source, target);
    if (line.startsWith(opMonoToStereo))
        return monoToStereoOperation(parameter, source, target);
    if (line.startsWith(opToWav))
        return toWavOperation(target);
    return Skipped;
}

void PreProcessing::produced(const QString &file)
{
    m_intermediateFile = file;
    m_tempFiles.append(file);
}

// The last file produced becomes outputFile, also after a failure; the other
// work files go.
void PreProcessing::mergeResult()
{
    if (m_intermediateFile.isEmpty())
        return;
    QFile::remove(outputFile);
    if (QFile::rename(m_intermediateFile, outputFile)) {
        if (!m_tempFiles.isEmpty() && m_tempFiles.last() == m_intermediateFile)
            m_tempFiles.removeLast();
    } else {
        // Nothing usable is left at outputFile: fail rather than let the
        // caller go on with the unprocessed source.
        qCDebug(lcAudio) << "Error renaming intermediate file";
        m_succeeded = false;
        m_lastError = QStringLiteral("Error renaming intermediate file");
    }
    for (const QString &file : std::as_const(m_tempFiles))
        QFile::remove(file);
}

PreProcessing::OperationResult PreProcessing::noiseReductionOperation(const QString &parameter, const QString &source,
                                                                      const QString &target)
{
    if (parameter == QLatin1String("SKIP"))
        return Skipped;

    // Made here: the process and its notifiers belong to this thread.
    auto process = std::make_unique<ywutil::RunProcess>();
    {
        QMutexLocker lock(&processMutex);
        m_activeProcess = process.get();
    }
    const QString program = ywutil::expandExecutableFolder(denoiserExe);
    const QString model = ywutil::expandExecutableFolder(denoiserModel);
    QStringList args{QStringLiteral("-input"),     QDir::toNativeSeparators(source),
                     QStringLiteral("-modelpath"), QDir::toNativeSeparators(model),
                     QStringLiteral("-output"),    QDir::toNativeSeparators(target)};
    args += denoiserOptionsOf(parameter);

    // Direct: the chunks are handled inside the runner's loop on this thread,
    // where a "File Ready" may end the denoiser.
    connect(process.get(), &ywutil::RunProcess::StatusUpdated, this, &PreProcessing::StatusUpdated,
            Qt::DirectConnection);
    m_noiseReductionFinished = false;
    process->start(program, args, true);

    QString error;
    {
        QMutexLocker lock(&processMutex);
        qCDebug(lcAudio) << "... noiseReductionOperation proc Finished";
        m_activeProcess = nullptr;
        error = process->lastError();
    }
    process.reset();

    if (m_noiseReductionFinished && QFileInfo(target).size() > 0) {
        produced(target);
        return Done;
    }
    if (m_noiseReductionFinished) {
        error = QStringLiteral("Noise reduction wrote no output file");
        qCWarning(lcAudio) << error << target;
    } else if (error.trimmed().isEmpty()) {
        // Ended without an error text of its own and without a result.
        error = QStringLiteral("Noise reduction did not finish");
    }
    m_lastError = error;
    QFile::remove(target);
    return Failed;
}

void PreProcessing::StatusUpdated(QString output)
{
    // A chunk normally holds one message; two that reached the pipe together
    // are taken apart so that "File Ready" is never missed.
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString text = lines.size() == 1 ? output : raw.trimmed();
        if (text.contains(QLatin1String("_of_"))) {
            setStatus(text);
        } else if (text == QLatin1String("File Ready")) {
            // Further output may arrive while we wait for the program to
            // end below; it must not start a second kill.
            if (m_noiseReductionFinished)
                continue;
            setStatus(QStringLiteral("Noise reduction finished"));
            m_noiseReductionFinished = true;
            QMutexLocker lock(&processMutex);
            if (m_activeProcess)
                m_activeProcess->killProcess(denoiserKillMs, denoiserGraceMs);
        }
    }
}

static QString conversionError(const MonoStereoConverter &converter)
{
    const std::string reason = converter.errorReason();
    return reason.empty() ? QStringLiteral("Mono to stereo conversion failed")
                          : QStringLiteral("Mono to stereo conversion failed: ") + QString::fromStdString(reason);
}

PreProcessing::OperationResult PreProcessing::monoToStereoOperation(const QString &parameter, const QString &source,
                                                                    const QString &target)
{
    if (parameter == QLatin1String("SKIP"))
        return Skipped;

    MonoStereoConverter converter;
    converter.setInput(source.toStdString());
    converter.setOutput(target.toStdString());
    converter.setMode(MonoStereoConverter::MonoToStereo);
    if (!converter.start(true)) {
        m_lastError = conversionError(converter);
        return Failed;
    }
    const MonoStereoConverter::ConversionStatus status = converter.currentStatus();
    qCDebug(lcAudio) << "... mono to Stereo Operation proc Finished: " << status;
    if (status == MonoStereoConverter::Converted) {
        produced(target);
        ++m_monoConversions;
        return Done;
    }
    if (status == MonoStereoConverter::NotApplicable)
        return Done;
    m_lastError = conversionError(converter);
    return Failed;
}

PreProcessing::OperationResult PreProcessing::toWavOperation(const QString &targetPath)
{
    const QString target = QDir::toNativeSeparators(targetPath);
    GainWriter writer;
    writer.setInput(inputFile.toStdString());
    writer.setOutput(target.toStdString());
    writer.setGain(1.0f);
    // On this stage's own thread, with its cancel flag: a cancel or the
    // wait at exit ends the conversion within a block.
    if (!writer.run([this] { return workerThread.isCancelRequested(); })) {
        // The writer has removed its partial output already.
        m_lastError = QStringLiteral("WAV conversion failed: ") + QString::fromStdString(writer.errorReason());
        return Failed;
    }
    produced(target);
    return Done;
}
