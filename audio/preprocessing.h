#pragma once

#include "app/backgroundtask.h"
#include "app/processingsteps.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ywutil {
class RunProcess;
}

// Local work on a file before upload: noise reduction by the external
// denoiser, mono to two channels, conversion into WAV. Runs the operations
// that the argument text names one after another on a thread of its own,
// feeding each one's output into the next, and leaves the last result at
// outputFile. Created for one file, started once; the caller polls
// isFinished() and currentStatus() and reads the results afterwards.
//
// The operations are the pre-processing lines of the file's
// ProcessingSteps, in the order they run there (the WAV conversion
// first); "SKIP" skips noise reduction and the mono conversion.
class PreProcessing final : public QObject
{
    Q_OBJECT
public:
    enum OperationResult { Failed, Done, Skipped };

    // The caller owns it; the object stays on the caller's thread, only the
    // operations run on the worker thread.
    PreProcessing();
    ~PreProcessing() override;
    PreProcessing(const PreProcessing &) = delete;
    PreProcessing &operator=(const PreProcessing &) = delete;

    // The denoiser and its model folder; "{ExecutableFolder}" is expanded
    // when the denoiser runs.
    QString denoiserExe;
    QString denoiserModel;
    // How long a denoiser that said "File Ready" may take to end by itself,
    // and how long the kill may take after that.
    unsigned denoiserGraceMs = 60000;
    unsigned denoiserKillMs = 10000;

    // Set by the caller before start().
    QString inputFile;
    QString outputFile;
    ProcessingSteps steps;

    // Starts the worker thread. Throws std::runtime_error
    // "PreProcessing: Start already called" on a second call.
    void start();
    // Runs on the worker thread once the run has finished; set before start().
    void setFinishedNotice(std::function<void()> notice) { workerThread.setFinishedNotice(std::move(notice)); }
    bool isFinished() const { return m_started && workerThread.isFinished(); }
    QString currentStatus() const;
    // Name suffix for the results of this source: "-nr" for noise reduction,
    // "-dualmono" for the mono conversion, in the order of the lines.
    QString outputSuffix() const { return steps.preProcessingSuffix(); }

    // Valid once isFinished() is true.
    bool succeeded() const { return m_succeeded; }
    int operationsDone() const { return m_operationsDone; }
    int monoConversions() const { return m_monoConversions; }
    QString lastError() const { return m_lastError; }
    // The argument lines in the order they run (after start()).
    QStringList operations() const;

public Q_SLOTS:
    // Runs the operations (on the worker thread).
    void _processingThreadProc();
    // Receives the denoiser's standard-output chunks, on the worker thread.
    void StatusUpdated(QString output);

private:
    OperationResult runOperation(const ProcessingSteps::Operation &operation, const QString &target);
    OperationResult noiseReductionOperation(const ProcessingSteps::Operation &operation, const QString &source,
                                            const QString &target);
    OperationResult monoToStereoOperation(const ProcessingSteps::Operation &operation, const QString &source,
                                          const QString &target);
    OperationResult toWavOperation(const QString &target);
    void produced(const QString &file);
    void mergeResult();
    void setStatus(const QString &text);

    QList<ProcessingSteps::Operation> m_operations;
    QString m_intermediateFile;
    int m_currentOperation = -1;
    bool m_started = false;
    bool m_succeeded = false;
    int m_operationsDone = 0;
    ywutil::RunProcess *m_activeProcess = nullptr; // guarded by processMutex
    QString m_lastError;
    QStringList m_tempFiles;
    bool m_noiseReductionFinished = false;
    int m_monoConversions = 0;
    QMutex processMutex;
    // Its cancel flag asks the run to stop before the next operation.
    BackgroundTask workerThread{QStringLiteral("Processing")};
};
