/*
 * Turns the service's JSON reply bodies into a token, a preset list or a job id. The three reply
 * parsers go through parseObject first and return at once when it fails, since it has already set
 * the error text; their own texts cover only a member that is missing or of the wrong kind.
 * Outputs are assigned after the last check, so a failed call cannot leave half a result.
 */
#include "service/webapireplies.h"

#include "service/servicelog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace webapireplies {

bool parseObject(const QByteArray &body, QJsonObject &out, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON is not enough: a body of [1] parses without error and is turned away by isObject.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("Error parsing response");
        return false;
    }
    out = document.object();
    return true;
}

bool parseLogin(const QByteArray &body, QString &token, QString &error)
{
    QJsonObject json;
    if (!parseObject(body, json, error))
        return false;
    if (!json.contains(QLatin1String("token"))) {
        error = QStringLiteral("Token not found in response");
        qCDebug(lcService) << error;
        return false;
    }
    token = json.value(QLatin1String("token")).toString();
    return true;
}

bool parsePresets(const QByteArray &body, std::vector<std::string> &presets, QString &error)
{
    QJsonObject json;
    if (!parseObject(body, json, error))
        return false;
    const QJsonValue list = json.value(QLatin1String("presets"));
    if (!list.isArray()) {
        error = QStringLiteral("Presets not found in response");
        return false;
    }
    // Gathered aside and moved in at the end, so a new list replaces the old one instead of adding
    // to it; an empty array succeeds and leaves no presets.
    std::vector<std::string> entries;
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject preset = element.toObject();
        // Lenient on members: {"id": 7, "name": "Voice"} gives "7: Voice", while an empty object
        // still gives an entry, "0: ".
        const int id = preset.value(QLatin1String("id")).toInt();
        const QString name = preset.value(QLatin1String("name")).toString();
        entries.push_back(std::to_string(id) + ": " + name.toStdString());
        qCDebug(lcService) << "Preset " << id << name;
    }
    presets = std::move(entries);
    return true;
}

bool parseSubmission(const QByteArray &body, qint32 &jobId, QString &error)
{
    QJsonObject json;
    if (!parseObject(body, json, error))
        return false;
    // Tested before the conversion because toInt would turn an absent id into 0 as well.
    if (!json.contains(QLatin1String("id"))) {
        error = QStringLiteral("ID not found in response");
        return false;
    }
    jobId = json.value(QLatin1String("id")).toInt();
    return true;
}

} // namespace webapireplies
