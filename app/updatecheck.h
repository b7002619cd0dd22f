#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The check for a newer version, made once per start: a GET of the small
// text published beside the downloads, and what its reply means. The text
// is "\n"-separated: line 1 the newest version number (e.g. 0.2), line 2 the
// notice to show (optional), line 3 the download page (optional). Nothing is
// downloaded or installed; the main window only shows a link.
//
// The request is bounded, so a wrong or broken address never costs more
// than a moment: a reply above maxReplyBytes, a server silent for longer
// than the timeout and a chain of more than maxRedirects redirects end it
// as a failure.
namespace updatecheck {

constexpr qint64 maxReplyBytes = 64 * 1024;
constexpr int defaultTimeoutMs = 15000;
constexpr int maxRedirects = 5;

struct Outcome
{
    enum Kind { Failed, UpToDate, NewVersion };
    Kind kind = UpToDate;
    QString errorText;    // Failed: why
    QString notice;       // NewVersion: line 2, else "New version available"
    QString downloadPage; // NewVersion: line 3 when it is a web address, else the configured page
};

// Sends the GET of `address` (parsed tolerantly, no headers) through the
// manager, with the bounds above armed on the reply; the reply then ends
// with the usual finished() signals and belongs to the caller. Null, and
// nothing is sent, when the address is shorter than five characters.
QNetworkReply *start(QNetworkAccessManager &manager, const QString &address, int timeoutMs = defaultTimeoutMs);

// A finished reply: a network error, an error status or a bound that was
// hit is Failed (logged as "Download error:"); otherwise its body is parsed.
// Does not release the reply.
Outcome read(QNetworkReply &reply, float versionNumber, const QString &downloadPage);

// The published text. Newer only when line 1 reads as a number greater
// than versionNumber in single precision (0.0998 is not newer than this
// build's 0.0998, 0.1 is). Line 3 is taken only as an http or https
// address; an empty line 2 or 3 (a file ending in a line break) counts as
// missing.
Outcome parse(const QByteArray &body, float versionNumber, const QString &downloadPage);

// The label's rich text for the link; the address and the notice are
// escaped, so the published text shows as text and nothing else.
QString linkText(const QString &url, const QString &notice);

} // namespace updatecheck
