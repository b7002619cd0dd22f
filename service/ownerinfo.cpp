/*
 * Fills the account fields from one JSON object, overwriting each, so nothing of an earlier
 * reading stays behind.
 */
#include "service/ownerinfo.h"

#include <QJsonObject>
#include <QJsonValue>

void OwnerInfo::readFromJson(const QJsonObject &json)
{
    id = json.value(QLatin1String("id")).toInt();
    name = json.value(QLatin1String("name")).toString().toStdString();
    email = json.value(QLatin1String("email")).toString().toStdString();
    credit = json.value(QLatin1String("credit")).toInt();
}
