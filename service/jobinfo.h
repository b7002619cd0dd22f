#pragma once

#include "service/ownerinfo.h"

#include <QtGlobal>

#include <map>
#include <string>

class QJsonObject;

// One job as the service reports it: what a session worker polls for.
struct JobInfo
{
    // The status codes a session worker tells apart.
    enum Status : qint32 {
        Unknown = 0,
        Rejected = 2,
        Accepted = 3,
        Offered = 4,
        AcceptedByProcessor = 5,
        Processing = 6,
        Uploading = 7,
        Ready = 8,
        NoLongerAvailable = 9,
        Deleted = 10,
        Failed = 11,
        InsufficientCredit = 12,
    };

    JobInfo();

    qint32 id = 0;
    std::string name;
    OwnerInfo owner;
    qint32 status = 0;
    double percentComplete = 0.0;
    std::string created;
    std::string modified;
    double duration = 0.0;
    qint32 cost = 0;
    std::string audioPresetName;
    std::map<qint32, std::string> statusNames;

    // Missing keys and values of another JSON type leave a field at its
    // default; whole numbers follow QJsonValue::toInt.
    void readFromJson(const QJsonObject &json);
    // Name of the status, with the rounded percentage while the job is
    // processing or uploading ("Processing 42%"); empty for unknown codes.
    std::string statusText() const;
};
