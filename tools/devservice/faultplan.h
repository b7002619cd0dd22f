#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

enum class FaultKind {
    Status,       // answer with an HTTP error status instead of handling the request
    DropUpload,   // cut the connection after `after` bytes of the request body
    DropDownload, // cut the connection after `after` bytes of the reply body
    Hang,         // read the request, then never answer
    Malformed,    // answer 200 with a body that is not valid JSON
    RevokeTokens, // forget every token issued so far, then handle the request (it gets 401)
    Slow,         // move request and reply bodies at `rate` bytes per second
    Body,         // answer with `status` (default 200), `contentType` and the text `body`
    ContentType,  // handle the request, but send the reply with `contentType`
    Reset,        // read the request, then close the connection without a reply
};

// One injected fault. It matches requests of one endpoint ("any" for all of
// the REST endpoints) and fires `count` times (-1: until removed).
struct FaultRule
{
    int id = 0;
    FaultKind kind = FaultKind::Status;
    QString endpoint = QStringLiteral("any");
    int status = 500;
    QByteArray body;        // Body: the reply body, sent as it stands
    QByteArray contentType; // Body, ContentType: the reply's Content-Type (Body: empty sends none)
    qint64 after = 0;
    qint64 rate = 0;
    int count = -1;

    // "kind=status,endpoint=submit,status=503,count=2"; same keys as the JSON form.
    static bool fromText(const QString &ruleText, FaultRule &out, QString &error);
    static bool fromJson(const QJsonObject &json, FaultRule &out, QString &error);
    QJsonObject toJson() const;

    bool matches(const QString &requestEndpoint, qint64 bodySize) const;
};

// The faults currently armed, consumed in the order they were added.
class FaultPlan
{
public:
    int add(FaultRule rule);
    void clear();
    // The first rule that matches this request, with its count spent by one.
    std::optional<FaultRule> take(const QString &endpoint, qint64 bodySize);
    QJsonArray toJson() const;
    bool isEmpty() const { return m_rules.empty(); }

private:
    std::vector<FaultRule> m_rules;
    int m_nextId = 1;
};
