// bench-watch [--files N] [--idle-seconds N]
//
// brivasto-watch (a child process, no display) against the development
// service (another child, jobs done at once): a watched folder of N small
// WAV files (1000 by default) is processed, then the program is left
// alone; then it is started again on the same settings and journal, the
// files now known from the folder's records, and left alone once more.
// Measured of the child, from /proc, over N seconds of each quiet spell
// (30 by default): processor time of all its threads in percent of one
// core, and wake-ups (context switches of all its threads) per second.
// The last line reads "files=<n> processed_s=<n> idle_cpu_pct=<n>
// idle_wakeups_per_s=<n> restart_idle_cpu_pct=<n> restart_idle_wakeups_per_s=<n>".

#include "devservicefixture.h"
#include "testwav.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

struct Figures
{
    double cpuSeconds = 0;
    qint64 switches = 0;
};

// Of every thread of the process pid.
Figures figuresOf(qint64 pid)
{
    Figures figures;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(base + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            // The fields after the command's closing parenthesis; utime and
            // stime are the 14th and 15th of the whole line.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                figures.cpuSeconds += double(fields.at(11).toLongLong() + fields.at(12).toLongLong())
                                      / double(sysconf(_SC_CLK_TCK));
        }
        QFile status(base + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                figures.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return figures;
}

class Watch
{
public:
    Watch(const QString &workFolder, const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workFolder);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(BRIVASTO_WATCH_EXE), {});
        m_process.waitForStarted(10000);
    }
    ~Watch()
    {
        if (m_process.state() == QProcess::Running && m_process.processId() > 0) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            m_process.waitForFinished(30000);
        }
    }
    // Reads its log until it holds count times text.
    bool waitFor(const QByteArray &text, int count, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_log.count(text) < count && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            m_log += m_process.readAll();
        }
        return m_log.count(text) >= count;
    }
    // Left alone for seconds: percent of a core, wake-ups per second.
    std::pair<double, double> idle(int seconds)
    {
        const Figures before = figuresOf(m_process.processId());
        QThread::sleep(unsigned(seconds));
        const Figures after = figuresOf(m_process.processId());
        m_log += m_process.readAll();
        return {100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds,
                double(after.switches - before.switches) / seconds};
    }
    QByteArray log() const { return m_log; }

private:
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files in the folder."),
                                         QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"), QStringLiteral("Each quiet spell."),
                                        QStringLiteral("n"), QStringLiteral("30"));
    parser.addOptions({filesOption, idleOption});
    parser.addHelpOption();
    parser.process(app);
    const int files = qMax(1, parser.value(filesOption).toInt());
    const int idleSeconds = qMax(1, parser.value(idleOption).toInt());

    DevServiceFixture::Options options;
    options.jobSeconds = 0;
    options.accounts = {QStringLiteral("bench@brivasto.test:bench-password:100000000")};
    DevServiceFixture service(options);
    if (!service.start()) {
        std::fprintf(stderr, "bench-watch: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    QTemporaryDir root;
    const QString config = root.filePath(QStringLiteral("config/Brivasto desktop"));
    const QString watched = root.filePath(QStringLiteral("watched"));
    const QString results = root.filePath(QStringLiteral("results"));
    QDir().mkpath(config);
    QDir().mkpath(watched);
    QDir().mkpath(results);
    QFile settings(config + QStringLiteral("/settings.xml"));
    QFile host(root.filePath(QStringLiteral("host.txt")));
    QFile password(root.filePath(QStringLiteral("password")));
    if (!settings.open(QIODevice::WriteOnly) || !host.open(QIODevice::WriteOnly) || !password.open(QIODevice::WriteOnly))
        return 1;
    settings.write("<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                   "<wUsername>bench@brivasto.test</wUsername><parallelJobs>4</parallelJobs><ScanPath><path>"
                   + watched.toUtf8() + "</path><outputPath>" + results.toUtf8()
                   + "</outputPath><preset>103: Unchanged</preset></ScanPath></Settings>\n");
    settings.close();
    host.write(service.httpUrl().toUtf8() + '\n');
    host.close();
    password.write("bench-password\n");
    password.close();
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    env.insert(QStringLiteral("TMPDIR"), root.path());
    env.insert(QStringLiteral("BRIVASTO_PASSWORD_FILE"), password.fileName());

    double processedSeconds = 0;
    std::pair<double, double> first;
    {
        Watch watch(root.path(), env);
        if (!watch.waitFor("Signed in as", 1, 30000)) {
            std::fprintf(stderr, "bench-watch: no sign-in\n%s", watch.log().constData());
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < files; ++i) {
            if (!testwav::write(QStringLiteral("%1/take%2.wav").arg(watched).arg(i, 5, 10, QLatin1Char('0')), 0.1, 1,
                                8000))
                return 1;
        }
        if (!watch.waitFor(": Done", files, 600000)) {
            std::fprintf(stderr, "bench-watch: not every file was done\n%s", watch.log().right(4000).constData());
            return 1;
        }
        processedSeconds = clock.elapsed() / 1000.0;
        first = watch.idle(idleSeconds);
    }
    std::pair<double, double> restarted;
    {
        Watch watch(root.path(), env);
        if (!watch.waitFor("Signed in as", 1, 30000))
            return 1;
        QThread::sleep(2); // the first scans and the history from the journal
        restarted = watch.idle(idleSeconds);
    }
    std::printf("files=%d processed_s=%.1f idle_cpu_pct=%.2f idle_wakeups_per_s=%.1f restart_idle_cpu_pct=%.2f "
                "restart_idle_wakeups_per_s=%.1f\n",
                files, processedSeconds, first.first, first.second, restarted.first, restarted.second);
    return 0;
}
