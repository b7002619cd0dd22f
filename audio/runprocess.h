#pragma once

#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>

namespace ywutil {

// Runs one external program (the denoiser) as a child process: forwards each
// chunk of its standard output as StatusUpdated, keeps the last error text and
// the exit code, and can end the program after a grace period. Lives in the
// thread that creates it; the process's signals are handled in that thread.
class RunProcess final : public QObject
{
    Q_OBJECT
public:
    explicit RunProcess(QObject *parent = nullptr);
    ~RunProcess() override;

    // Starts the program. With wait set, returns after the program has ended,
    // running a local event loop meanwhile (signals and slots keep working).
    // The outcome is read from isFinished(), exitCode() and lastError().
    void start(const QString &program, const QStringList &arguments, bool wait);

    // Lets a running program end by itself for up to graceWaitMs (skipped when
    // 0), then ends it and waits up to killWaitMs. Blocks for at most the sum.
    void killProcess(unsigned killWaitMs, unsigned graceWaitMs);

    // The last standard-error chunk, or the runner's own failure text.
    QString lastError() const;
    // The last standard-output chunk, trimmed.
    QString lastOutput() const;
    // -1 until the program has ended normally, then its exit code.
    int exitCode() const { return m_exitCode; }
    // The program has ended, failed to start, or was killed.
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void StatusUpdated(QString output);

private Q_SLOTS:
    void handleStdOutput();
    void handleStdError();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void endProcess(int waitMs);

    mutable QMutex outputMutex; // lastOutput, errorText and the resets at start
    QMutex stateMutex;          // killProcess and the end of a waiting run
    QProcess *process = nullptr;
    std::atomic<int> m_exitCode{-1};
    std::atomic<bool> m_finished{false};
    bool m_killed = false;
    QString m_lastOutput;
    QString m_errorText;
};

} // namespace ywutil
