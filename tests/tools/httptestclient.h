/*
 * Sends HTTP requests to a running service, blocking until each reply is in, and makes and
 * measures the audio files that go with them. request() builds the QNetworkRequest, m_network
 * sends it, and wait() runs a local event loop, deletes the reply and hands back a plain
 * HttpResult. startSubmit() returns the bare reply so that several uploads can run at once; it
 * must go to wait() later, which frees it. In testaudio, writeSine() makes an input of known level
 * and rmsDb() measures a file, so the gain between two files is a simple difference.
 */
#pragma once

// Blocking HTTP helpers for the devservice tests: plain QNetworkAccessManager
// requests shaped like the desktop client's, with a bounded wait each.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

// Plain copy of what a reply held, usable after the reply is gone. After a timeout finished is
// false and the other fields keep these defaults, so error alone does not tell a timeout from
// success.
struct HttpResult
{
    bool finished = false;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
    qint64 contentLength = -1; // as the Content-Length header announced it
    QByteArray contentType;

    // A body that is not a JSON object gives an empty object; looking up a key then yields an
    // undefined value, and toInt() on it gives 0.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class HttpTestClient
{
public:
    explicit HttpTestClient(QString baseUrl, std::optional<QSslConfiguration> tls = std::nullopt)
        : m_base(std::move(baseUrl))
        , m_tls(std::move(tls))
    {
    }

    QNetworkRequest request(const QString &path, const QByteArray &token = QByteArray(), bool json = true) const
    {
        QNetworkRequest r(QUrl(m_base + path));
        // Multipart uploads pass false: Qt fills in the multipart type with its boundary only when
        // no Content-Type is set.
        if (json)
            r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Tests for null, not for empty, so an empty but non-null token still sets the header.
        if (!token.isNull())
            r.setRawHeader("Authorization", "Bearer " + token);
        if (m_tls)
            r.setSslConfiguration(*m_tls);
        return r;
    }

    // Waits for the reply (aborting it after timeoutMs) and takes it apart.
    HttpResult wait(QNetworkReply *reply, int timeoutMs = 15000)
    {
        // Deleting the reply on return also deletes its children, which for an upload are the
        // multipart and its open file.
        std::unique_ptr<QNetworkReply> owned(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context, so a timer still pending on return is dropped with it.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // A reply may have finished while another one was waited for; its signal is then past, and
        // the loop would run for the full timeout.
        if (!reply->isFinished())
            loop.exec();
        HttpResult result;
        result.finished = reply->isFinished();
        if (!result.finished) {
            reply->abort();
            return result;
        }
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.errorString = reply->errorString();
        result.body = reply->readAll();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            result.contentLength = length.toLongLong();
        result.contentType = reply->rawHeader("Content-Type");
        return result;
    }

    HttpResult get(const QString &path, const QByteArray &token = QByteArray(), int timeoutMs = 15000)
    {
        return wait(m_network.get(request(path, token)), timeoutMs);
    }

    // A control request of the development service (POST /_control/<action>).
    HttpResult control(const QString &action, const QJsonObject &body = QJsonObject())
    {
        return wait(m_network.post(request(QStringLiteral("/_control/") + action), QJsonDocument(body).toJson()));
    }

    HttpResult login(const QString &email, const QString &password)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                          {QStringLiteral("password"), password}})
                                    .toJson(QJsonDocument::Indented);
        return wait(m_network.post(request(QStringLiteral("/Login")), body));
    }

    // Empty when the login fails, because the missing key turns into an empty string.
    QByteArray token(const QString &email, const QString &password)
    {
        return login(email, password).json().value(QLatin1String("token")).toString().toUtf8();
    }

    // The three form-data parts in the client's order, the file streamed from disk.
    QNetworkReply *startSubmit(const QString &path, int presetId, const QByteArray &token, bool acceptAnyway = true)
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        auto *file = new QFile(path, multi);
        if (!file->open(QIODevice::ReadOnly))
            qWarning("cannot open %s", qPrintable(path));
        QHttpPart filePart;
        filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"file\"; filename=\"") + QFileInfo(path).fileName().toUtf8() + "\"");
        filePart.setHeader(QNetworkRequest::ContentTypeHeader, path.endsWith(QLatin1String(".mp3")) ? "audio/mpeg" : "audio/wav");
        filePart.setBodyDevice(file);
        QHttpPart presetPart;
        presetPart.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"presetId\"");
        presetPart.setBody(QByteArray::number(presetId));
        QHttpPart acceptPart;
        acceptPart.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"acceptAnyway\"");
        acceptPart.setBody(acceptAnyway ? "true" : "false");
        multi->append(filePart);
        multi->append(presetPart);
        multi->append(acceptPart);
        QNetworkReply *reply = m_network.post(request(QStringLiteral("/Jobs"), token, false), multi);
        // The upload is read from the multipart after this function returns, so multipart and file
        // must live as long as the reply.
        multi->setParent(reply);
        return reply;
    }

    HttpResult submit(const QString &path, int presetId, const QByteArray &token, bool acceptAnyway = true)
    {
        return wait(startSubmit(path, presetId, token, acceptAnyway));
    }

    // Polls the job until its status is no longer 3 or 6; returns every reply seen.
    QList<QJsonObject> pollUntilSettled(int jobId, const QByteArray &token, int timeoutMs = 20000)
    {
        QList<QJsonObject> seen;
        QElapsedTimer clock;
        clock.start();
        // The limit is checked between polls only; when it runs out, the last entry can still hold
        // status 3 or 6. A reply other than 200 ends the loop without being added, so the list can
        // be empty.
        while (clock.elapsed() < timeoutMs) {
            const HttpResult r = get(QStringLiteral("/Jobs/%1").arg(jobId), token);
            if (r.status != 200)
                break;
            seen.append(r.json());
            const int status = seen.last().value(QLatin1String("status")).toInt();
            if (status != 3 && status != 6)
                break;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return seen;
    }

    QNetworkAccessManager &network() { return m_network; }

private:
    QNetworkAccessManager m_network;
    QString m_base;
    std::optional<QSslConfiguration> m_tls;
};

namespace testaudio {

// A sine of `seconds` at half scale, 44.1 kHz stereo 16-bit WAV.
inline bool writeSine(const QString &path, double seconds, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = sf_count_t(seconds * info.samplerate);
    std::vector<double> samples(size_t(frames) * 2);
    // Both channels carry the same 1 kHz tone with peak 0.5; its mean square is 0.125, which
    // rmsDb() shows as about -9.03 dB.
    for (sf_count_t i = 0; i < frames; ++i)
        samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = 0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / info.samplerate);
    const bool ok = sf_writef_double(file, samples.data(), frames) == frames;
    // sf_close() stands first so that the file is closed even after a short write.
    return sf_close(file) == 0 && ok;
}

// Root mean square level in dB full scale; NaN when the file cannot be read.
inline double rmsDb(const QString &path)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nan("");
    std::vector<double> block(4096 * size_t(info.channels));
    double sum = 0;
    qint64 count = 0;
    sf_count_t n;
    while ((n = sf_readf_double(file, block.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < n * info.channels; ++i)
            sum += block[size_t(i)] * block[size_t(i)];
        count += n * info.channels;
    }
    sf_close(file);
    // The quotient is the mean square, not its root, hence the factor 10 instead of 20. Pure
    // silence gives minus infinity.
    return count ? 10 * std::log10(sum / double(count)) : std::nan("");
}

} // namespace testaudio
