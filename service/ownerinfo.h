#pragma once

#include <QtGlobal>

#include <string>

class QJsonObject;

// The account that owns a job, as the service reports it with the job.
struct OwnerInfo
{
    qint32 id = 0;
    std::string name;
    std::string email;
    qint32 credit = 0;

    // Missing keys and values of another JSON type leave a field at its
    // default; whole numbers follow QJsonValue::toInt (12.5 gives 0).
    void readFromJson(const QJsonObject &json);
};
