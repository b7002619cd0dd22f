#include "audio/runprocess.h"

#include "audio/audiolog.h"

#include <QEventLoop>
#include <QMutexLocker>

namespace ywutil {

RunProcess::RunProcess(QObject *parent)
    : QObject(parent)
    , process(new QProcess(this))
{
    connect(process, &QProcess::readyReadStandardOutput, this, &RunProcess::handleStdOutput);
    connect(process, &QProcess::readyReadStandardError, this, &RunProcess::handleStdError);
    connect(process, &QProcess::finished, this, &RunProcess::processFinished);
}

RunProcess::~RunProcess()
{
    // Never leave a child behind, and never let QProcess's destructor block
    // without a bound.
    if (process->state() != QProcess::NotRunning) {
        process->disconnect(this);
        endProcess(5000);
    }
}

// Asks the program to end (SIGTERM), then forces it (SIGKILL) if it is still
// there halfway through the allowed time.
void RunProcess::endProcess(int waitMs)
{
    process->terminate();
    const int firstWait = waitMs / 2;
    if (process->waitForFinished(firstWait > 0 ? firstWait : 1))
        return;
    process->kill();
    process->waitForFinished(waitMs - firstWait > 0 ? waitMs - firstWait : 1);
}

void RunProcess::start(const QString &program, const QStringList &arguments, bool wait)
{
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(30000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    {
        QMutexLocker lock(&outputMutex);
        m_lastOutput.clear();
        m_errorText.clear();
        m_exitCode = -1;
        m_finished = false;
        m_killed = false;
    }

    process->start(program, arguments, QIODevice::ReadWrite);
    if (!process->waitForStarted(-1)) {
        const QString reason = process->errorString();
        qCWarning(lcAudio) << "Failed to start process:" << reason;
        QMutexLocker lock(&outputMutex);
        m_errorText = reason;
        m_finished = true;
        return;
    }
    qCDebug(lcAudio) << "Process started...";
    if (!wait)
        return;

    QEventLoop loop;
    connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The program may have ended (and signalled) before the loop exists.
    if (process->state() != QProcess::NotRunning)
        loop.exec();

    QMutexLocker lock(&stateMutex);
    m_finished = true;
    if (process->exitStatus() == QProcess::CrashExit) {
        // A program we killed ourselves keeps the kill text.
        if (!m_killed) {
            QMutexLocker outLock(&outputMutex);
            m_errorText = QStringLiteral("Process crashed.");
            qCWarning(lcAudio) << "Process crashed.";
        }
    } else {
        m_exitCode = process->exitCode();
    }
    qCDebug(lcAudio) << "Process execution finished with exit code:" << m_exitCode.load();
}

void RunProcess::handleStdOutput()
{
    QString text;
    {
        QMutexLocker lock(&outputMutex);
        m_lastOutput = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
        text = m_lastOutput;
    }
    qCDebug(lcAudio) << "StdOut:" << text;
    // Emitted without the lock: a receiver may call killProcess, whose waits
    // deliver further output to this slot on the same thread.
    Q_EMIT StatusUpdated(text);
}

void RunProcess::handleStdError()
{
    const QString text = QString::fromUtf8(process->readAllStandardError());
    {
        QMutexLocker lock(&outputMutex);
        m_errorText = text;
    }
    qCDebug(lcAudio) << "StdErr:" << text.trimmed();
}

void RunProcess::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::CrashExit) {
        qCDebug(lcAudio) << "(signal processFinished) Process crashed.";
    } else {
        m_exitCode = exitCode;
        qCDebug(lcAudio) << "(signal processFinished) Process finished with exit code:" << exitCode;
    }
    m_finished = true;
}

void RunProcess::killProcess(unsigned killWaitMs, unsigned graceWaitMs)
{
    QMutexLocker lock(&stateMutex);
    if (!process || process->state() == QProcess::NotRunning) {
        qCDebug(lcAudio) << "No running process to kill.";
        return;
    }
    if (graceWaitMs != 0) {
        qCDebug(lcAudio) << "killProcess.. Waiting for finished";
        if (process->waitForFinished(int(qMin(graceWaitMs, unsigned(INT_MAX)))))
            return;
        if (process->state() == QProcess::NotRunning)
            return;
    }
    qCDebug(lcAudio) << "killProcess.. Kill the process";
    m_killed = true;
    // The grace period was the program's chance to end by itself; from here
    // it is killed at once, so the whole wait is bounded by killWaitMs.
    process->kill();
    process->waitForFinished(int(qMin(killWaitMs, unsigned(INT_MAX))));
    if (process->state() == QProcess::NotRunning)
        qCDebug(lcAudio) << "Process killed successfully.";
    else
        qCWarning(lcAudio) << "Failed to terminate the process within the timeout period.";
    {
        QMutexLocker outLock(&outputMutex);
        m_errorText = QStringLiteral("Process was forcefully killed.");
    }
    m_finished = true;
}

QString RunProcess::lastError() const
{
    QMutexLocker lock(&outputMutex);
    return m_errorText;
}

QString RunProcess::lastOutput() const
{
    QMutexLocker lock(&outputMutex);
    return m_lastOutput;
}

} // namespace ywutil
