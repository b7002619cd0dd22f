#include "app/openfileschannel.h"

#include "app/applog.h"
#include "app/singleinstanceguard.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <unistd.h>

namespace {

// Guards against a stray client speaking something else; changed with the
// request's layout.
constexpr quint32 requestMagic = 0x42524f32; // "BRO2"
constexpr qint64 headBytes = 8;              // magic, payload length
constexpr char receipt = 'K';
constexpr auto streamVersion = QDataStream::Qt_6_4;
constexpr char lengthProperty[] = "brivastoRequestLength";

QByteArray payloadOf(const QStringList &files)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << files;
    return payload;
}

// The files in runs whose payloads stay within the receiver's bound.
QList<QStringList> batchesOf(const QStringList &files)
{
    QList<QStringList> batches{QStringList()};
    qint64 size = 4; // the list's count
    for (const QString &file : files) {
        const qint64 entry = 4 + 2 * qint64(file.size());
        if (size + entry > OpenFilesChannel::maxRequestBytes && !batches.constLast().isEmpty()) {
            batches.append(QStringList());
            size = 4;
        }
        batches.last().append(file);
        size += entry;
    }
    return batches;
}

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
    connect(m_server, &QLocalServer::newConnection, this, &OpenFilesChannel::acceptConnections);
    return true;
}

void OpenFilesChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (m_connections >= maxConnections) {
            qCWarning(lcApp) << "Refused a connection on the open-files socket: too many at once";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        // No more is taken from the peer than one request can hold.
        socket->setReadBufferSize(headBytes + maxRequestBytes);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            qCWarning(lcApp) << "Dropped an idle connection on the open-files socket";
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start(m_idleTimeoutMs);
            readRequest(socket);
        });
        idle->start(m_idleTimeoutMs);
        // Bytes that came with the connection give no further readyRead.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void OpenFilesChannel::readRequest(QLocalSocket *socket)
{
    const auto drop = [socket](const char *why) {
        qCWarning(lcApp) << "Ignored a request on the open-files socket:" << why;
        socket->abort();
        socket->deleteLater();
    };
    QVariant length = socket->property(lengthProperty);
    if (!length.isValid()) {
        if (socket->bytesAvailable() < headBytes)
            return;
        QDataStream head(socket->read(headBytes));
        quint32 magic = 0;
        quint32 size = 0;
        head >> magic >> size;
        if (magic != requestMagic)
            return drop("malformed");
        if (size > maxRequestBytes)
            return drop("over 1 MiB");
        length = qint64(size);
        socket->setProperty(lengthProperty, length);
    }
    // The socket buffers what arrives; the payload is taken in one piece.
    if (socket->bytesAvailable() < length.toLongLong())
        return;
    const QByteArray payload = socket->read(length.toLongLong());
    // The list reserves room for the count it announces before it reads a
    // name: a count its bytes cannot hold is refused first.
    QDataStream count(payload);
    quint32 names = 0;
    count >> names;
    if (count.status() != QDataStream::Ok || qint64(names) * 4 > payload.size() - 4)
        return drop("malformed");
    QDataStream in(payload);
    in.setVersion(streamVersion);
    QStringList files;
    in >> files;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return drop("malformed");
    socket->setProperty(lengthProperty, QVariant());
    socket->write(&receipt, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (!files.isEmpty()) {
        qCDebug(lcApp).noquote() << "Files handed over by another start:" << files.join(QStringLiteral(", "));
        Q_EMIT filesReceived(files);
    }
    Q_EMIT activationRequested();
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
    for (const QStringList &batch : batchesOf(files)) {
        if (!sendRequest(path, batch, deadline, error))
            return false;
    }
    return true;
}

bool OpenFilesChannel::sendRequest(const QString &path, const QStringList &files, const QDeadlineTimer &deadline,
                                   QString &error)
{
    const QByteArray payload = payloadOf(files);
    if (payload.size() > maxRequestBytes) {
        error = QStringLiteral("a file name longer than the running copy takes");
        return false;
    }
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
    out << requestMagic << quint32(payload.size());
    request += payload;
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
