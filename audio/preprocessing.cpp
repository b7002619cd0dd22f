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
        // The flag must be set first: a run woken before that could pass the check in
        // _processingThreadProc() and begin another operation.
        workerThread.quitEventLoops();
        workerThread.wait();
    }
    qCDebug(lcAudio) << "Stop finished";
}

void PreProcessing::start()
{
    if (m_started)
        throw std::runtime_error("PreProcessing: Start already called");

    m_operations = steps.preOperations();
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

QStringList PreProcessing::operations() const
{
    QStringList lines;
    for (const ProcessingSteps::Operation &operation : m_operations)
        lines.append(operation.line);
    return lines;
}

void PreProcessing::_processingThreadProc()
{
    // An empty list, or one whose lines are all skipped, therefore succeeds without writing
    // outputFile.
    m_succeeded = true;
    for (m_currentOperation = 0; m_currentOperation < m_operations.size(); ++m_currentOperation) {
        if (workerThread.isCancelRequested()) {
            m_succeeded = false;
            m_lastError = QStringLiteral("Pre processing stopped");
            break;
        }
        // The index counts skipped lines too: with "out.wav", operations 0 and 2 write "out.wav0"
        // and "out.wav2". No target equals the intermediate file being read.
        const QString target = outputFile + QString::number(m_currentOperation);
        const OperationResult result = runOperation(m_operations.at(m_currentOperation), target);
        if (result == Failed) {
            m_succeeded = false;
            break;
        }
        // Skipped neither counts nor ends the run; the next operation gets the same source.
        if (result == Done)
            ++m_operationsDone;
    }
    mergeResult();
    // Set after failures as well, so the text tells only that the run is over; m_succeeded and
    // m_lastError tell how. It comes after mergeResult(), which can still turn success into
    // failure.
    setStatus(QStringLiteral("Pre processing finished"));
}

PreProcessing::OperationResult PreProcessing::runOperation(const ProcessingSteps::Operation &operation,
                                                          const QString &target)
{
    using Kind = ProcessingSteps::Operation::Kind;
    const QString source = m_intermediateFile.isEmpty() ? inputFile : m_intermediateFile;
    switch (operation.kind) {
    case Kind::NoiseReduction:
        return noiseReductionOperation(operation, source, target);
    case Kind::MonoToStereo:
        return monoToStereoOperation(operation, source, target);
    case Kind::ToWav:
        return toWavOperation(target);
    case Kind::Other:
        break;
    }
    return Skipped;
}

void PreProcessing::produced(const QString &file)
{
    m_intermediateFile = file;
    // Each work file is listed here, the newest too, so that mergeResult() can clear up after any
    // outcome.
    m_tempFiles.append(file);
}

// The last file produced becomes outputFile, also after a failure; the other
// work files go.
void PreProcessing::mergeResult()
{
    if (m_intermediateFile.isEmpty())
        return;
    // QFile::rename() does not replace an existing file, so an old output has to go first.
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
    // With work files 0 and 1, file 1 has become outputFile and file 0 is deleted. After a failed
    // rename file 1 is still listed and is deleted too.
    for (const QString &file : std::as_const(m_tempFiles))
        QFile::remove(file);
}

PreProcessing::OperationResult PreProcessing::noiseReductionOperation(const ProcessingSteps::Operation &operation,
                                                                      const QString &source, const QString &target)
{
    if (operation.isSkipped())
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
    args += operation.denoiserOptions();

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
        // A chunk "3_of_10\nFile Ready" is handled as two messages: the first is shown as
        // progress, the second ends the program.
        if (text.contains(QLatin1String("_of_"))) {
            setStatus(text);
        } else if (text == QLatin1String("File Ready")) {
            // Further output may arrive while we wait for the program to
            // end below; it must not start a second kill.
            if (m_noiseReductionFinished)
                continue;
            setStatus(QStringLiteral("Noise reduction finished"));
            // Set before the kill, because output arriving during it enters this method again; the
            // check above then turns a repeated message away before it reaches the lock held here.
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

PreProcessing::OperationResult PreProcessing::monoToStereoOperation(const ProcessingSteps::Operation &operation,
                                                                    const QString &source, const QString &target)
{
    if (operation.isSkipped())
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
