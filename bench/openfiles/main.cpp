// bench-openfiles [--piece-kb N]: the running copy's side of the "Open with"
// socket, in this process. A sender thread writes one request of nearly the
// size bound (one long file name) in pieces of N KB (default 64), waiting a
// little between pieces as a slow peer does; the receiver's thread time is
// measured until the list has arrived. Then a request that announces
// 100 MB (and sends 4 MB): whether the receiver dropped it, and what its
// thread spent meanwhile. Last line:
//   request_kb=... pieces=... receive_cpu_ms=... oversize_dropped=yes|no oversize_cpu_ms=...
#include "app/openfileschannel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <ctime>
#include <thread>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QByteArray requestBytes(const QStringList &files, qint64 announced = -1)
{
    QByteArray payload;
    QDataStream list(&payload, QIODevice::WriteOnly);
    list.setVersion(QDataStream::Qt_6_4);
    list << files;
    QByteArray bytes;
    QDataStream head(&bytes, QIODevice::WriteOnly);
    head << quint32(0x42524f32) << quint32(announced < 0 ? payload.size() : announced);
    return bytes + payload;
}

// Sends bytes in pieces from a thread of its own; the connection stays
// open until the receiver closes it.
std::thread sendInPieces(const QString &path, QByteArray bytes, int piece)
{
    return std::thread([path, bytes, piece] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(5000))
            return;
        for (qsizetype at = 0; at < bytes.size() && socket.state() == QLocalSocket::ConnectedState; at += piece) {
            socket.write(bytes.mid(at, piece));
            socket.waitForBytesWritten(5000);
            QThread::msleep(1);
        }
        socket.waitForDisconnected(10000);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int pieceKb = 64;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--piece-kb")));
    if (at > 0 && at + 1 < args.size())
        pieceKb = qMax(1, args.at(at + 1).toInt());

    OpenFilesChannel channel(QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!channel.listen()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    bool received = false;
    QEventLoop waiting;
    QObject::connect(&channel, &OpenFilesChannel::filesReceived, &waiting, [&received, &waiting] {
        received = true;
        waiting.quit();
    });

    // One name that fills the request up to just under its bound.
    const QString name = QStringLiteral("/") + QString(int(OpenFilesChannel::maxRequestBytes / 2 - 64), QLatin1Char('n'));
    const QByteArray request = requestBytes({name});
    const int piece = pieceKb * 1024;
    std::thread sender = sendInPieces(channel.socketPath(), request, piece);
    const double cpuBefore = threadCpuMs();
    QTimer::singleShot(60000, &waiting, &QEventLoop::quit);
    waiting.exec();
    const double receiveCpu = threadCpuMs() - cpuBefore;
    sender.join();
    if (!received) {
        std::fprintf(stderr, "the request did not arrive\n");
        return 1;
    }

    // 100 MB announced, 4 MB actually sent: dropped at the head.
    QByteArray oversize = requestBytes({QStringLiteral("/x.wav")}, 100LL * 1024 * 1024);
    oversize += QByteArray(4 * 1024 * 1024, 'x');
    bool dropped = false;
    std::thread big([&channel, &oversize, piece, &dropped] {
        QLocalSocket socket;
        socket.connectToServer(channel.socketPath());
        if (!socket.waitForConnected(5000))
            return;
        for (qsizetype at = 0; at < oversize.size() && socket.state() == QLocalSocket::ConnectedState; at += piece) {
            socket.write(oversize.mid(at, piece));
            if (!socket.waitForBytesWritten(5000))
                break;
        }
        dropped = socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(10000);
    });
    const double bigCpuBefore = threadCpuMs();
    // The sender learns of the drop within this second; the receiver idles.
    QEventLoop idle;
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    idle.exec();
    big.join();
    const double bigCpu = threadCpuMs() - bigCpuBefore;

    std::printf("request_kb=%lld pieces=%lld receive_cpu_ms=%.1f oversize_dropped=%s oversize_cpu_ms=%.1f\n",
                static_cast<long long>(request.size() / 1024),
                static_cast<long long>((request.size() + piece - 1) / piece), receiveCpu, dropped ? "yes" : "no",
                bigCpu);
    return 0;
}
