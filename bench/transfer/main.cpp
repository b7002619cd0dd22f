// bench-transfer [--size-mb N] [FILE]
//
// Uploads an audio file (FILE, or a generated WAV of N MiB, 1024 by default)
// through WebAPI to the development service, started here as a child over
// HTTPS, then downloads the result of its "Unchanged" preset. The last line
// reads "peak_rss_growth_mb=<n> upload_mb_s=<n> download_mb_s=<n>": growth is
// this process's peak resident size (VmHWM) above its value before the
// transfers, which stays small only while both directions stream.

#include "devservicefixture.h"
#include "service/servicestate.h"
#include "service/tokenmanager.h"
#include "service/webapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

constexpr char benchEmail[] = "bench@brivasto.test";
constexpr char benchPassword[] = "bench-password";
constexpr int unchangedPresetId = 103;

// Peak resident set size so far, in KiB; -1 when unreadable.
qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmHWM:    5120 kB" loses its six-character label, then its padding, and
        // the first word left is 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A 48 kHz stereo 16-bit WAV of the given size, written in small pieces.
bool writeWav(const QString &path, qint64 totalBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The 44 header bytes count towards the total, and the rest is rounded down to whole 4-byte
    // frames. For 1 MiB that is 1048576 - 44 = 1048532, already a multiple of 4, so the file is
    // exactly 1 MiB.
    const quint32 dataBytes = quint32((totalBytes - 44) & ~qint64(3));
    QByteArray header("RIFF");
    const auto u32 = [&header](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&header](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes, plus the
    // samples.
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    header.append("data");
    u32(dataBytes);
    if (file.write(header) != header.size())
        return false;

    QByteArray block(4 * 48000, '\0'); // one second
    auto *samples = reinterpret_cast<qint16 *>(block.data());
    // One second holds 440 whole cycles, so repeated blocks join without a jump. Both channels get
    // the same sample.
    for (int i = 0; i < 48000; ++i)
        samples[2 * i] = samples[2 * i + 1] = qToLittleEndian(qint16(3000 * std::sin(2 * M_PI * 440.0 * i / 48000)));
    for (qint64 left = dataBytes; left > 0; left -= block.size()) {
        // The last block is cut to what is left: for 1 MiB, five blocks of 192000 bytes and then
        // 88532. After it, left falls below zero, which ends the loop.
        const qint64 n = std::min<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
    }
    // Writes are buffered, so a full disk may show only here; the destructor could not report it.
    return file.flush();
}

double mbPerSecond(qint64 bytes, qint64 ms)
{
    // 1073741824 bytes in 2000 ms give 512; a transfer too short for the clock gives 0 instead of
    // a division by zero.
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0.0;
}

int fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "bench-transfer: %s: %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // One debug line per progress notice would dominate the measurement.
    QLoggingCategory::setFilterRules(QStringLiteral("brivasto.service.debug=false"));

    QStringList args = app.arguments().mid(1);
    qint64 sizeMb = 1024;
    const qsizetype sizeAt = args.indexOf(QStringLiteral("--size-mb"));
    if (sizeAt >= 0 && sizeAt + 1 < args.size()) {
        sizeMb = args.at(sizeAt + 1).toLongLong();
        args.remove(sizeAt, 2);
    }
    QTemporaryDir work;
    if (!work.isValid())
        return fail("temporary folder", work.errorString());
    QString source = args.value(0);
    if (source.isEmpty()) {
        source = work.filePath(QStringLiteral("bench.wav"));
        std::printf("writing %lld MiB test file %s\n", sizeMb, qPrintable(source));
        std::fflush(stdout);
        if (sizeMb < 1 || !writeWav(source, sizeMb * 1024 * 1024))
            return fail("cannot write the test file", source);
    }
    const qint64 sourceBytes = QFileInfo(source).size();

    DevServiceFixture::Options options;
    options.http = false;
    options.https = true;
    options.jobSeconds = 0;
    options.accounts = {QStringLiteral("%1:%2:2000000000").arg(QLatin1String(benchEmail), QLatin1String(benchPassword))};
    DevServiceFixture service(options);
    if (!service.start())
        return fail("cannot start the development service", service.errorString());
    // The certificate path comes from the service, so TLS is set up after its start and before the
    // login over HTTPS.
    if (!WebAPI::initTls(service.certificatePath()))
        return fail("TLS", QStringLiteral("no TLS support"));

    tokenManager tokens;
    tokens.setHost(service.httpsUrl().toStdString());
    std::string error;
    if (!tokens.login(benchEmail, benchPassword, error))
        return fail("login", QString::fromStdString(error));
    WebAPI api;
    api.setBaseUrl(servicestate::currentApiHost());

    // VmHWM keeps the highest value so far, so the baseline is read after the test file, the
    // service start and the login have had their share. It must stay ahead of the upload.
    const qint64 rssBeforeKb = peakRssKb();

    QElapsedTimer clock;
    clock.start();
    const qint32 jobId = api.submitFile(source.toStdString(), unchangedPresetId, true);
    const qint64 uploadMs = clock.elapsed();
    if (jobId < 0)
        return fail("upload", api.lastError);
    std::printf("uploaded %lld bytes in %lld ms\n", sourceBytes, uploadMs);
    std::fflush(stdout);

    // Status 8 ends the wait, 3 and 6 keep it going, and any other status or an empty reply fails.
    // With 100 ms between tries it gives up after about a minute plus the time of the requests.
    for (int tries = 0;; ++tries) {
        const QJsonObject job = api.getJob(jobId);
        const int status = job.value(QLatin1String("status")).toInt();
        if (status == 8)
            break;
        if (job.isEmpty() || (status != 3 && status != 6) || tries > 600)
            return fail("job", job.isEmpty() ? api.lastError : QStringLiteral("status %1").arg(status));
        QThread::msleep(100);
    }

    const QString target = work.filePath(QStringLiteral("result.wav"));
    // Restarted here so that the wait for the job is not counted as download time.
    clock.restart();
    const std::string written = api.downloadResult(jobId, target.toStdString());
    const qint64 downloadMs = clock.elapsed();
    if (written.empty())
        return fail("download", api.lastError);
    const qint64 resultBytes = QFileInfo(QString::fromStdString(written)).size();
    std::printf("downloaded %lld bytes in %lld ms\n", resultBytes, downloadMs);
    // A short result would make the download figure meaningless. Only the sizes are compared, not
    // the samples.
    if (resultBytes != sourceBytes)
        return fail("download", QStringLiteral("size %1, expected %2").arg(resultBytes).arg(sourceBytes));

    // One peak covers both directions, so the growth does not tell which of them held the data in
    // memory.
    const qint64 growthKb = peakRssKb() - rssBeforeKb;
    std::printf("peak_rss_growth_mb=%.1f upload_mb_s=%.1f download_mb_s=%.1f\n", double(growthKb) / 1024.0,
                mbPerSecond(sourceBytes, uploadMs), mbPerSecond(resultBytes, downloadMs));
    return 0;
}
