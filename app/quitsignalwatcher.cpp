/*
 * Turns Unix signals into a Qt signal through a pipe. The handler only writes the signal's number
 * to the pipe, and a socket notifier then runs readPipe() from the event loop, where ordinary code
 * may run. The pipe ends are process-wide, so one watcher can be active at a time, and setup and
 * teardown follow a strict order around them.
 */
#include "app/quitsignalwatcher.h"

#include "app/applog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end and write end of the self-pipe. The handler can reach nothing
// but process-wide values; -1 while no watcher exists.
volatile sig_atomic_t pipeWriteEnd = -1;
int pipeReadEnd = -1;

// May interrupt the program at any point, so it keeps to write(), which is async-signal-safe, and
// restores errno for the code it interrupted.
extern "C" void onQuitSignal(int signalNumber)
{
    const int fd = pipeWriteEnd;
    if (fd < 0)
        return;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignalWatcher::QuitSignalWatcher(std::initializer_list<int> signalNumbers, Handling handling, QObject *parent)
    : QObject(parent)
{
    // An open read end marks an active watcher. Returning here creates no notifier, and the
    // destructor then leaves the first watcher's pipe alone.
    if (pipeReadEnd >= 0) {
        qCWarning(lcApp) << "Only one quit-signal watcher per process";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "Cannot create the quit-signal pipe";
        return;
    }
    // Set before the handlers are installed, so a signal arriving during setup waits in the pipe
    // until the notifier reads it.
    pipeReadEnd = fds[0];
    pipeWriteEnd = fds[1];

    for (int signalNumber : signalNumbers) {
        if (m_signalCount == int(std::size(m_signals)))
            break;
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // No interrupted system calls in the rest of the program.
        action.sa_flags = SA_RESTART;
        // The first delivery restores the default action, so a second SIGTERM ends the process
        // even if the event loop is stuck.
        if (handling == OneShot)
            action.sa_flags |= SA_RESETHAND;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            qCWarning(lcApp) << "Cannot watch signal" << signalNumber;
            continue;
        }
        // Only signals whose handler was installed are recorded, as the destructor resets exactly
        // these.
        m_signals[m_signalCount++] = signalNumber;
    }

    m_notifier = new QSocketNotifier(pipeReadEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::readPipe);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (!m_notifier)
        return;
    // The handlers go first and the write end is cleared before it is closed, so no handler writes
    // to a closed or reused descriptor. Signals return to the default action, not to an earlier
    // handler.
    for (int i = 0; i < m_signalCount; ++i)
        ::signal(m_signals[i], SIG_DFL);
    const int writeEnd = pipeWriteEnd;
    pipeWriteEnd = -1;
    ::close(writeEnd);
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeReadEnd);
    pipeReadEnd = -1;
}

void QuitSignalWatcher::readPipe()
{
    unsigned char byte = 0;
    // Drains the pipe, emitting once per byte. The non-blocking read end makes read() fail when
    // empty, which ends the loop instead of stalling the event loop.
    while (::read(pipeReadEnd, &byte, 1) == 1) {
        qCDebug(lcApp) << "Quit signal" << int(byte) << "received";
        Q_EMIT quitSignalReceived(int(byte));
    }
}
