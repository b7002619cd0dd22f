/*
 * Parses fault rules and decides which one fires for a request. Command-line text is first turned
 * into a JSON object, so fromJson checks both kinds of input by the same rules. FaultPlan holds
 * the accepted rules in the order they were armed, and take hands out a copy of the first match
 * while using up one of its counts. Carrying out the fault is left to the caller.
 */
#include "faultplan.h"

#include <QStringList>

#include <limits>

namespace {

struct KindName
{
    FaultKind kind;
    const char *name;
};

// Read in both directions, by fromJson to parse a kind and by toJson to name it. A kind without an
// entry here can't be requested.
constexpr KindName kindNames[] = {
    {FaultKind::Status, "status"},
    {FaultKind::DropUpload, "drop-upload"},
    {FaultKind::DropDownload, "drop-download"},
    {FaultKind::Hang, "hang"},
    {FaultKind::Malformed, "malformed"},
    {FaultKind::RevokeTokens, "revoke-tokens"},
    {FaultKind::Slow, "slow"},
    {FaultKind::Body, "body"},
    {FaultKind::ContentType, "content-type"},
    {FaultKind::Reset, "reset"},
};

const QStringList &endpointNames()
{
    static const QStringList names{QStringLiteral("any"), QStringLiteral("login"), QStringLiteral("presets"),
                                   QStringLiteral("submit"), QStringLiteral("job"), QStringLiteral("result")};
    return names;
}

// Numbers come as JSON numbers from the control endpoint and as text from the
// command line; both are accepted.
bool readInteger(const QJsonObject &json, const char *key, qint64 min, qint64 max, qint64 &out, QString &error)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // A missing key leaves out untouched, so whatever the caller put there beforehand is the
    // default.
    if (value.isUndefined())
        return true;
    bool ok = false;
    qint64 number = 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        number = qint64(d);
        // Converting back exposes a fraction: 2.5 becomes 2, and 2.0 differs from 2.5.
        ok = double(number) == d;
    } else if (value.isString()) {
        // Text such as "1.5" or an empty string leaves ok false.
        number = value.toString().toLongLong(&ok);
    }
    if (!ok || number < min || number > max) {
        error = QStringLiteral("fault %1 must be a whole number from %2 to %3").arg(QLatin1String(key)).arg(min).arg(max);
        return false;
    }
    out = number;
    return true;
}

} // namespace

// For example, "kind=status,status=503,count=2" becomes an object with three text members. Commas
// separate items, so a value containing one has to come in as JSON.
bool FaultRule::fromText(const QString &ruleText, FaultRule &out, QString &error)
{
    QJsonObject json;
    for (const QString &item : ruleText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        // Rejects an item without an equals sign (-1) and one with an empty key (0). Only the
        // first sign splits, so "body=a=b" keeps "a=b" as its value.
        if (eq <= 0) {
            error = QStringLiteral("fault items are KEY=VALUE: %1").arg(ruleText);
            return false;
        }
        // A repeated key replaces the earlier value.
        json.insert(item.left(eq).trimmed(), item.mid(eq + 1).trimmed());
    }
    return fromJson(json, out, error);
}

// Works on a local rule and copies it to out at the very end, so out is unchanged on failure.
bool FaultRule::fromJson(const QJsonObject &json, FaultRule &out, QString &error)
{
    static const QStringList keys{QStringLiteral("kind"), QStringLiteral("endpoint"), QStringLiteral("status"),
                                  QStringLiteral("after"), QStringLiteral("rate"), QStringLiteral("count"),
                                  QStringLiteral("body"), QStringLiteral("contentType")};
    // Refusing unknown keys makes a misspelt one show up instead of being silently ignored. A
    // known key that the chosen kind has no use for is accepted.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!keys.contains(it.key())) {
            error = QStringLiteral("unknown fault key: %1").arg(it.key());
            return false;
        }
    }
    FaultRule rule;
    const QString kind = json.value(QLatin1String("kind")).toString();
    bool known = false;
    for (const KindName &k : kindNames) {
        if (kind == QLatin1String(k.name)) {
            rule.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        error = QStringLiteral("unknown fault kind: '%1'").arg(kind);
        return false;
    }
    // The two drop kinds get the endpoint they are meant for; an explicit endpoint still overrides
    // it.
    if (rule.kind == FaultKind::DropUpload)
        rule.endpoint = QStringLiteral("submit");
    else if (rule.kind == FaultKind::DropDownload)
        rule.endpoint = QStringLiteral("result");
    if (json.contains(QLatin1String("endpoint")))
        rule.endpoint = json.value(QLatin1String("endpoint")).toString();
    // An endpoint that isn't text reads as an empty string and fails here.
    if (!endpointNames().contains(rule.endpoint)) {
        error = QStringLiteral("unknown fault endpoint: '%1' (one of %2)").arg(rule.endpoint, endpointNames().join(QLatin1String(", ")));
        return false;
    }
    // A replaced body is a success reply unless told otherwise.
    qint64 status = rule.kind == FaultKind::Body ? 200 : rule.status;
    // readInteger writes qint64, so the int fields pass through locals. Their limits, 599 and
    // 1000000, make the narrowing at the end lossless.
    qint64 count = rule.count;
    // The chain stops at the first failure, so error describes that one. A status below 400 is
    // accepted just for a replaced body.
    if (!readInteger(json, "status", rule.kind == FaultKind::Body ? 200 : 400, 599, status, error)
        || !readInteger(json, "after", 0, std::numeric_limits<qint64>::max(), rule.after, error)
        || !readInteger(json, "rate", 1, std::numeric_limits<qint64>::max(), rule.rate, error)
        || !readInteger(json, "count", -1, 1000000, count, error))
        return false;
    // The range above runs from -1 and so lets 0 through. It must be refused, because take counts
    // down positive values only and a 0 would never run out.
    if (count == 0) {
        error = QStringLiteral("fault count must be -1 (always) or at least 1");
        return false;
    }
    // readInteger accepts a missing rate, so a slow rule is checked on the value it ends up with.
    if (rule.kind == FaultKind::Slow && rule.rate <= 0) {
        error = QStringLiteral("a slow fault needs rate=BYTES_PER_SECOND");
        return false;
    }
    // toString would quietly turn a number or an object into an empty string.
    for (const char *key : {"body", "contentType"}) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isString()) {
            error = QStringLiteral("fault %1 must be a text").arg(QLatin1String(key));
            return false;
        }
    }
    rule.body = json.value(QLatin1String("body")).toString().toUtf8();
    rule.contentType = json.contains(QLatin1String("contentType"))
        ? json.value(QLatin1String("contentType")).toString().toUtf8()
        : QByteArrayLiteral("application/json");
    // A line break inside a header value would end the header early.
    if (rule.contentType.contains('\r') || rule.contentType.contains('\n')) {
        error = QStringLiteral("fault contentType must be one line");
        return false;
    }
    // Looks at the input, because the default filled in above would hide a missing type.
    if (rule.kind == FaultKind::ContentType && !json.contains(QLatin1String("contentType"))) {
        error = QStringLiteral("a content-type fault needs contentType=TYPE");
        return false;
    }
    rule.status = int(status);
    rule.count = int(count);
    out = rule;
    return true;
}

// Fields that depend on the kind appear only where they matter. The count is what remains, since
// take lowers it in the stored rule.
QJsonObject FaultRule::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("endpoint"), endpoint},
                     {QStringLiteral("count"), count}};
    for (const KindName &k : kindNames) {
        if (k.kind == kind)
            json.insert(QStringLiteral("kind"), QLatin1String(k.name));
    }
    if (kind == FaultKind::Status || kind == FaultKind::Body)
        json.insert(QStringLiteral("status"), status);
    if (kind == FaultKind::Body)
        json.insert(QStringLiteral("body"), QString::fromUtf8(body));
    if (kind == FaultKind::Body || kind == FaultKind::ContentType)
        json.insert(QStringLiteral("contentType"), QString::fromUtf8(contentType));
    if (kind == FaultKind::DropUpload || kind == FaultKind::DropDownload)
        json.insert(QStringLiteral("after"), double(after));
    if (kind == FaultKind::Slow)
        json.insert(QStringLiteral("rate"), double(rate));
    return json;
}

// The body size matters to upload cuts alone: with after at 1000, a body of 1000 bytes doesn't
// match and one of 1001 does.
bool FaultRule::matches(const QString &requestEndpoint, qint64 bodySize) const
{
    if (endpoint != QLatin1String("any") && endpoint != requestEndpoint)
        return false;
    // A cut after K body bytes only makes sense for a body longer than K.
    if (kind == FaultKind::DropUpload)
        return bodySize > after;
    return true;
}

int FaultPlan::add(FaultRule rule)
{
    // Ids keep rising even after clear, so an old id never comes to mean a newer rule.
    rule.id = m_nextId++;
    m_rules.push_back(rule);
    return rule.id;
}

void FaultPlan::clear()
{
    m_rules.clear();
}

// The earliest armed match wins, so a broad rule armed first hides later ones until it is used up.
std::optional<FaultRule> FaultPlan::take(const QString &endpoint, qint64 bodySize)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->matches(endpoint, bodySize))
            continue;
        // Copied before the erase below destroys the element. The copy still shows the count from
        // before this use.
        const FaultRule fired = *it;
        // A count of 2 fires twice and the rule is then removed; -1 skips the countdown and stays
        // until clear.
        if (it->count > 0 && --it->count == 0)
            m_rules.erase(it);
        return fired;
    }
    return std::nullopt;
}

QJsonArray FaultPlan::toJson() const
{
    QJsonArray list;
    for (const FaultRule &rule : m_rules)
        list.append(rule.toJson());
    return list;
}
