#include "openfileschannel.h"

#include "applog.h"
#include "singleinstanceguard.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {

// Guards against a stray client speaking something else.
constexpr quint32 requestMagic = 0x42524f46; // "BROF"
constexpr char receipt = 'K';
constexpr auto streamVersion = QDataStream::Qt_6_4;

} // namespace

OpenFilesChannel::OpenFilesChannel(const QString &key, QObject *parent, const QString &settingsFolder)
    : QObject(parent)
    , m_path(socketPathFor(key, settingsFolder))
{
}

OpenFilesChannel::~OpenFilesChannel() = default;

QString OpenFilesChannel::socketPathFor(const QString &key, const QString &settingsFolder)
{
    // Not beside the lock file: a socket's path must be short (108 bytes
    // at most), and a settings folder on a network drive may not take one.
    // A tag of the key and the settings folder gives it the lock's reach.
    const QString name = QStringLiteral("brivasto-desktop-")
                         + SingleInstanceGuard::tagOf(key + QLatin1Char('\n')
                                                      + SingleInstanceGuard::settingsFolderOf(settingsFolder));
    const QString runtime = SingleInstanceGuard::runtimeFolder();
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + name + QStringLiteral(".socket");
    // The user id keeps users of one machine apart.
    return QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid())
           + QStringLiteral(".socket");
}

bool OpenFilesChannel::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the holder of the single-instance guard gets here: a socket at
    // the path is a dead copy's.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        qCWarning(lcApp).noquote() << "Cannot receive files from later starts:" << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        }
    });
    return true;
}

void OpenFilesChannel::readRequest(QLocalSocket *socket)
{
    QDataStream in(socket);
    in.setVersion(streamVersion);
    in.startTransaction();
    quint32 magic = 0;
    QStringList files;
    in >> magic >> files;
    if (in.status() == QDataStream::ReadPastEnd) {
        in.rollbackTransaction(); // the rest is still on its way
        return;
    }
    if (!in.commitTransaction() || magic != requestMagic) {
        qCWarning(lcApp) << "Ignored a malformed request on the open-files socket";
        socket->abort();
        return;
    }
    socket->write(&receipt, 1);
    socket->flush();
    socket->disconnectFromServer();
    qCDebug(lcApp).noquote() << "Files handed over by another start:" << files.join(QStringLiteral(", "));
    Q_EMIT filesReceived(files);
}

bool OpenFilesChannel::sendFiles(const QString &key, const QStringList &files, int timeoutMs, QString &error,
                                 const QString &settingsFolder)
{
    const QString path = socketPathFor(key, settingsFolder);
    const QFileInfo info(path);
    if (info.exists() && info.ownerId() != ::getuid()) {
        error = QStringLiteral("the socket %1 belongs to another user").arg(path);
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running copy may only just have taken the guard: try again until
    // its socket is there.
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired()) {
            error = socket.errorString();
            return false;
        }
        QThread::msleep(100);
    }
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << requestMagic << files;
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            error = socket.errorString();
            return false;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            error = QStringLiteral("no receipt from the running copy: ") + socket.errorString();
            return false;
        }
    }
    char reply = 0;
    socket.read(&reply, 1);
    if (reply != receipt) {
        error = QStringLiteral("unexpected reply from the running copy");
        return false;
    }
    return true;
}
