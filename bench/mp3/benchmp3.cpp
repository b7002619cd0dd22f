// Encodes IN.wav to OUT.mp3 at -b160 with mp3Encoder, the way the queue and
// the MP3 tool do, and prints "seconds=<wall time>" on its last line. The
// time covers start() up to isFinished().
#include "audio/mp3encoder.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.wav OUT.mp3\n", argv[0]);
        return 2;
    }
    mp3Encoder encoder;
    encoder.setInput(QString::fromLocal8Bit(argv[1]));
    encoder.setOutput(QString::fromLocal8Bit(argv[2]));
    encoder.setSettings(QStringLiteral("-b160"));

    const auto start = std::chrono::steady_clock::now();
    if (!encoder.start()) {
        std::fprintf(stderr, "cannot start encoding %s\n", argv[1]);
        return 1;
    }
    // Polled like the views do, but finely enough not to blur the figure.
    while (!encoder.isFinished())
        QThread::msleep(1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const QString status = encoder.statusLine();
    std::printf("%s\n", qPrintable(status));
    std::printf("seconds=%.3f\n", took.count());
    return encoder.encoderState() == mp3Encoder::Finished ? 0 : 1;
}
