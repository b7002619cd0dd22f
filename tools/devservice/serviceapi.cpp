/*
 * Turns a request head into the exchange that will answer it. begin() finds the route, counts and
 * records the request, lets an armed fault act, and then has handle() build the real exchange, to
 * which faults that only shape the transfer are applied. Login is open; the other endpoints pass
 * authorise() first. Login and upload bodies arrive later, so those two get exchanges that work on
 * the body, while the rest are answered from the head alone. Counters, recorded requests, faults,
 * accounts and jobs all live in the shared m_state.
 */
#include "serviceapi.h"

#include "devlog.h"
#include "multipartreader.h"
#include "presetcatalog.h"
#include "servicestate.h"
#include "uploadexchange.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

constexpr qint64 maxJsonBody = 64 * 1024;
// The first factor is 64 bits wide because the product, 16 GiB, does not fit in an int.
constexpr qint64 maxUploadBody = qint64(16) * 1024 * 1024 * 1024;

std::unique_ptr<HttpExchange> fixed(HttpResponse response)
{
    return std::make_unique<FixedExchange>(std::move(response));
}

// Shared by the real refusal and the injected 401, so a client cannot tell them apart.
HttpResponse unauthorised()
{
    return HttpResponse::error(401, QStringLiteral("Invalid or expired token")).withHeader("WWW-Authenticate", "Bearer");
}

// A name fit for a Content-Disposition header, whatever the client sent.
QByteArray downloadName(const QString &name)
{
    QString safe = name;
    // Quotes, line breaks and non-ASCII characters become underscores, so the name cannot end the
    // quoted header value early and toLatin1() loses nothing. `a"b.wav` becomes a_b.wav.
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ._()-]")), QStringLiteral("_"));
    return safe.isEmpty() ? QByteArray("result") : safe.toLatin1();
}

} // namespace

// Case and empty segments do not matter: "/Jobs//12/" splits into "jobs" and "12" and gives job
// 12. An empty endpoint in the result means no match, which begin() answers with 404.
ServiceApi::Route ServiceApi::route(const QByteArray &path)
{
    const QList<QByteArray> segments = path.toLower().split('/');
    QList<QByteArray> parts;
    for (const QByteArray &s : segments) {
        if (!s.isEmpty())
            parts.append(s);
    }
    Route r;
    if (parts == QList<QByteArray>{"login"})
        return {QStringLiteral("login"), "POST"};
    if (parts == QList<QByteArray>{"audiopresets"})
        return {QStringLiteral("presets"), "GET"};
    if (parts == QList<QByteArray>{"jobs"})
        return {QStringLiteral("submit"), "POST"};
    if ((parts.size() == 2 || (parts.size() == 3 && parts[2] == "result")) && parts[0] == "jobs") {
        bool ok = false;
        const int id = parts[1].toInt(&ok);
        // toInt() accepts a leading plus, which is no proper id here. Zero, negative and
        // overflowing numbers are refused too.
        if (!ok || id <= 0 || parts[1].startsWith('+'))
            return r;
        return {parts.size() == 2 ? QStringLiteral("job") : QStringLiteral("result"), "GET", id};
    }
    return r;
}

std::unique_ptr<HttpExchange> ServiceApi::begin(const HttpRequest &request)
{
    const Route r = route(request.path);
    const QString counted = r.endpoint.isEmpty() ? QStringLiteral("other") : r.endpoint;
    // Counted before the checks, so unknown paths show up under "other" and a wrong method still
    // counts for its endpoint.
    m_state.requestCounts.insert(counted, m_state.requestCounts.value(counted).toInt() + 1);
    if (r.endpoint.isEmpty())
        return fixed(HttpResponse::error(404, QStringLiteral("No such resource")));
    if (request.method != r.method)
        return fixed(HttpResponse::error(405, QStringLiteral("Method not allowed")).withHeader("Allow", r.method));

    // Replaces what the previous request to this endpoint left. authorise() and login() add to the
    // same object through this reference, login() only once the body is there.
    QJsonObject &record = m_state.lastRequests[r.endpoint];
    record = QJsonObject{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                         {QStringLiteral("target"), QString::fromUtf8(request.target)},
                         {QStringLiteral("contentType"), QString::fromUtf8(request.header("content-type"))},
                         {QStringLiteral("contentLength"), double(request.contentLength)}};

    // These defaults mean "no fault": Status matches none of the branches below, and -1 marks that
    // no limit or rate was set. Zero is a real value, such as a drop before the first byte.
    FaultKind kind = FaultKind::Status;
    qint64 value = -1;
    QByteArray contentType;
    if (std::unique_ptr<HttpExchange> faulted = applyFault(r.endpoint, request, kind, value, contentType))
        return faulted;
    std::unique_ptr<HttpExchange> exchange = handle(r, request, record);
    if (value >= 0) {
        if (kind == FaultKind::DropUpload)
            exchange->dropBodyAfter = value;
        else if (kind == FaultKind::DropDownload)
            exchange->replyDropAfter = value;
        else if (kind == FaultKind::Slow)
            exchange->bodyRate = exchange->replyRate = value;
    }
    // Stands outside the block above because this fault leaves `value` at -1.
    if (kind == FaultKind::ContentType)
        exchange->replyContentType = contentType;
    return exchange;
}

// Faults that replace the reply give an exchange here; those that only shape
// the transfer come back through `kind` and `value`.
std::unique_ptr<HttpExchange> ServiceApi::applyFault(const QString &endpoint, const HttpRequest &request,
                                                     FaultKind &kind, qint64 &value, QByteArray &contentType)
{
    // Without a rule the output arguments keep the caller's defaults.
    const std::optional<FaultRule> rule = m_state.faults.take(endpoint, request.contentLength);
    if (!rule)
        return nullptr;
    qCInfo(lcDevService).noquote() << "fault" << rule->toJson().value(QLatin1String("kind")).toString() << "on" << endpoint;
    kind = rule->kind;
    switch (rule->kind) {
    case FaultKind::Status:
        // A refused token looks as the real refusal does.
        if (rule->status == 401)
            return fixed(unauthorised());
        return fixed(HttpResponse::error(rule->status, QStringLiteral("Injected fault")));
    case FaultKind::Body: {
        HttpResponse response;
        response.status = rule->status;
        response.body = rule->body;
        if (!rule->contentType.isEmpty())
            response.headers.emplaceBack("Content-Type", rule->contentType);
        return fixed(response);
    }
    case FaultKind::ContentType:
        contentType = rule->contentType;
        return nullptr;
    case FaultKind::Reset: {
        HttpResponse response;
        response.reset = true;
        return fixed(response);
    }
    case FaultKind::Hang: {
        HttpResponse response;
        response.hang = true;
        return fixed(response);
    }
    case FaultKind::Malformed: {
        HttpResponse response;
        // The JSON breaks off inside a string but is still declared as JSON, so the client's
        // parser has to deal with it.
        response.body = R"({"id": 1, "status": 3, "token": "trunc)";
        response.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
        return fixed(response);
    }
    case FaultKind::RevokeTokens:
        // Done before handle() runs, so this same request is already checked against the revoked
        // tokens; no reply is replaced here.
        m_state.accounts.revokeAllTokens();
        return nullptr;
    case FaultKind::DropUpload:
    case FaultKind::DropDownload:
        value = rule->after;
        return nullptr;
    case FaultKind::Slow:
        value = rule->rate;
        return nullptr;
    }
    return nullptr;
}

// Checks run from cheap to costly, and an upload is refused for its token, boundary or declared
// size before an UploadExchange exists.
std::unique_ptr<HttpExchange> ServiceApi::handle(const Route &route, const HttpRequest &request, QJsonObject &record)
{
    if (route.endpoint == QLatin1String("login")) {
        if (request.contentLength > maxJsonBody) {
            auto tooLarge = fixed(HttpResponse::error(413, QStringLiteral("Body too large")));
            tooLarge->skipBody = true;
            return tooLarge;
        }
        // Runs login() when the body has been collected. The lambda holds `this` and `record` by
        // reference, so both must outlive the exchange.
        return std::make_unique<BufferedExchange>([this, &record](const QByteArray &body) { return login(body, record); });
    }
    Account *account = authorise(request, record);
    if (!account)
        return fixed(unauthorised());
    if (route.endpoint == QLatin1String("presets"))
        return fixed(HttpResponse::json(200, {{QStringLiteral("presets"), PresetCatalog::toJson()}}));
    if (route.endpoint == QLatin1String("job"))
        return fixed(job(route.jobId, *account));
    if (route.endpoint == QLatin1String("result"))
        return fixed(result(route.jobId, *account));

    // route() knows five endpoints and the other four have returned above, so this is a job
    // submission.
    const QByteArray boundary = MultipartReader::boundaryFrom(request.header("content-type"));
    if (boundary.isEmpty())
        return fixed(HttpResponse::error(400, QStringLiteral("Expected multipart/form-data with a boundary")));
    if (request.contentLength > maxUploadBody) {
        auto tooLarge = fixed(HttpResponse::error(413, QStringLiteral("Upload too large")));
        tooLarge->skipBody = true;
        return tooLarge;
    }
    return std::make_unique<UploadExchange>(m_state, account->id, boundary, record);
}

// Returns nullptr unless a known bearer token was sent. The record gets only a word for the
// token's state, not the token, and gets it for refused requests as well.
Account *ServiceApi::authorise(const HttpRequest &request, QJsonObject &record)
{
    QString tokenState = QStringLiteral("none");
    Account *account = nullptr;
    if (request.hasHeader("authorization")) {
        const QByteArray value = request.header("authorization");
        const qsizetype space = value.indexOf(' ');
        // A bare "Bearer" without a space is all scheme and no token, so it is recorded as
        // "empty".
        const QByteArray scheme = space < 0 ? value : value.left(space);
        const QByteArray token = space < 0 ? QByteArray() : value.mid(space + 1).trimmed();
        if (scheme.toLower() != "bearer")
            tokenState = QStringLiteral("other scheme");
        else if (token.isEmpty())
            tokenState = QStringLiteral("empty");
        else if ((account = m_state.accounts.accountForToken(token)))
            tokenState = QStringLiteral("valid");
        else
            tokenState = QStringLiteral("unknown");
    }
    record.insert(QStringLiteral("token"), tokenState);
    return account;
}

HttpResponse ServiceApi::login(const QByteArray &body, QJsonObject &record)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Broken JSON gives a null document, so this catches it along with arrays.
    if (!document.isObject())
        return HttpResponse::error(400, QStringLiteral("Body must be a JSON object"));
    const QJsonObject object = document.object();
    // Lets tests see that the client sends Qt's indented form; the password is never recorded.
    record.insert(QStringLiteral("indented"), body == QJsonDocument(object).toJson(QJsonDocument::Indented));
    // Recorded before the checks below, so failed logins can be seen as well.
    record.insert(QStringLiteral("email"), object.value(QLatin1String("email")).toString());
    const QString email = object.value(QLatin1String("email")).toString();
    const QString password = object.value(QLatin1String("password")).toString();
    // toString() gives an empty string for a missing or non-string value, so those end here too.
    if (email.isEmpty() || password.isEmpty())
        return HttpResponse::error(400, QStringLiteral("No username/password"));
    const Account *account = m_state.accounts.authenticate(email, password);
    if (!account)
        return HttpResponse::error(401, QStringLiteral("Invalid username/password"));
    qCInfo(lcDevService).noquote() << "login:" << account->email;
    return HttpResponse::json(200, {{QStringLiteral("token"), QString::fromLatin1(m_state.accounts.issueToken(account->id))}});
}

HttpResponse ServiceApi::job(int jobId, const Account &account)
{
    // An unknown job and one of another account get the same 404, so ids of others are not
    // revealed.
    const Job *job = m_state.jobs->find(jobId, account.id);
    if (!job)
        return HttpResponse::error(404, QStringLiteral("No such job"));
    return HttpResponse::json(200, m_state.jobs->toJson(*job));
}

HttpResponse ServiceApi::result(int jobId, const Account &account)
{
    const Job *job = m_state.jobs->find(jobId, account.id);
    if (!job)
        return HttpResponse::error(404, QStringLiteral("No such job"));
    // Covers waiting, running and failed jobs alike; a job still in Processing answers with
    // "status 6".
    if (job->status != JobStatus::Ready)
        return HttpResponse::error(409, QStringLiteral("The job has no result (status %1)").arg(job->status));
    HttpResponse response;
    // Only the path is handed on, so the file is not read into memory here.
    response.filePath = job->resultPath;
    const QFileInfo source(job->name);
    // Equal paths mean the result is the upload itself, which keeps its name. Otherwise the result
    // is a WAV: "take.1.flac" becomes "take.1.wav", as only the last suffix is replaced.
    const QString name = job->resultPath == job->uploadPath ? source.fileName() : source.completeBaseName() + QStringLiteral(".wav");
    response.headers.emplaceBack("Content-Type", job->resultContentType);
    response.headers.emplaceBack("Content-Disposition", "attachment; filename=\"" + downloadName(name) + "\"");
    return response;
}
