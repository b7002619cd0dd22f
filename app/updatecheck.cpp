/*
 * Fetches a short text from the network and decides from it whether a newer version is on offer.
 * start() sends the request and ties a size bound and a time bound to the reply. Once the reply
 * has finished, read() turns it into an Outcome: either a failure with its text, or what parse()
 * makes of the body. The body is read by lines: version number, notice, download page.
 */
#include "app/updatecheck.h"

#include "app/applog.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

namespace updatecheck {

namespace {

// Set on a reply that was ended by one of the bounds: the reason to report
// instead of the "Operation canceled" of the abort.
constexpr char kGiveUpReason[] = "brivastoGiveUpReason";

QString tooLargeText()
{
    return QStringLiteral("the version text is larger than %1 KB").arg(maxReplyBytes / 1024);
}

void giveUp(QNetworkReply *reply, const QString &reason)
{
    // abort() finishes the reply, so a bound that trips later changes nothing and the first reason
    // stands.
    if (reply->isFinished())
        return;
    // Set before abort(), which emits finished() and so may run a handler that already reads the
    // reason.
    reply->setProperty(kGiveUpReason, reason);
    reply->abort();
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as a bare host name, is refused here too.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace

QNetworkReply *start(QNetworkAccessManager &manager, const QString &address, int timeoutMs)
{
    // Covers an empty address as well; callers must expect a null reply.
    if (address.size() < 5)
        return nullptr;
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    QNetworkReply *reply = manager.get(request);
    // Held in memory up to one byte past the limit, which then ends it.
    reply->setReadBufferSize(maxReplyBytes + 1);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxReplyBytes)
            giveUp(reply, tooLargeText());
    });

    // A declared length over the limit ends the transfer early. When the length is unknown, total
    // is -1 and only the received count matters.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxReplyBytes || total > maxReplyBytes)
            giveUp(reply, tooLargeText());
    });
    // A child of the reply, so it is destroyed with it. Started once and not restarted by arriving
    // data, it bounds the whole exchange, redirects included.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timeoutMs] {
        giveUp(reply, QStringLiteral("no complete answer within %1 s").arg(timeoutMs / 1000.0));
    });
    timer->start(timeoutMs);
    return reply;
}

Outcome read(QNetworkReply &reply, float versionNumber, const QString &downloadPage)
{
    Outcome failed;
    failed.kind = Outcome::Failed;
    // Looked at first, because a reply ended by a bound also reports a network error, and its text
    // would hide the real reason.
    const QVariant reason = reply.property(kGiveUpReason);
    if (reason.isValid())
        failed.errorText = reason.toString();
    else if (reply.error() != QNetworkReply::NoError)
        failed.errorText = reply.errorString();
    else if (reply.bytesAvailable() > maxReplyBytes) // it all came at once
        failed.errorText = tooLargeText();
    if (!failed.errorText.isEmpty()) {
        qCWarning(lcApp).noquote() << "Download error:" << failed.errorText;
        return failed;
    }
    return parse(reply.read(maxReplyBytes), versionNumber, downloadPage);
}

Outcome parse(const QByteArray &body, float versionNumber, const QString &downloadPage)
{
    // split() returns at least one element even for an empty body, so at(0) below is valid. A
    // carriage return left at a line's end is removed by trimmed().
    const QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        qCDebug(lcApp).noquote() << line;

    Outcome outcome;
    outcome.notice = QCoreApplication::translate("UpdateCheck", "New version available");
    if (lines.size() >= 2 && !lines.at(1).trimmed().isEmpty())
        outcome.notice = lines.at(1).trimmed();

    bool ok = false;
    const float published = lines.at(0).trimmed().toFloat(&ok);
    // With version 2.4 running, 2.5 goes on and 2.4 stops here. The negated comparison also stops
    // a "nan", which compares false with everything.
    if (!ok || !(published > versionNumber))
        return outcome;

    outcome.kind = Outcome::NewVersion;
    // The caller's page stands unless the third line holds a usable web address.
    outcome.downloadPage = downloadPage;
    if (lines.size() >= 3) {
        const QString page = lines.at(2).trimmed();
        if (isWebAddress(page))
            outcome.downloadPage = page;
        else if (!page.isEmpty())
            qCWarning(lcApp).noquote() << "Ignoring a download page that is not a web address:" << page;
    }
    return outcome;
}

QString linkText(const QString &url, const QString &notice)
{
    // Escaped for HTML after the URL encoding, so that an "&" between query items becomes "&amp;"
    // inside the attribute.
    const QString href = QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded).toHtmlEscaped();
    // Both values go into one arg() call: with chained calls, a percent escape in href could be
    // taken for a place marker and replaced by the notice.
    return QStringLiteral("<a href=\"%1\" style=\"color: white; text-decoration: none;\">%2</a>")
        .arg(href, notice.toHtmlEscaped());
}

} // namespace updatecheck
