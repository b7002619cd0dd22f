/*
 * Turns the service's JSON description of a job into plain fields, and its status code into text
 * for display. readFromJson() overwrites the job's fields on each call but leaves the name table
 * from the constructor alone, so one object can be filled again at every poll. statusText() then
 * works from the stored status and percentage only.
 */
#include "service/jobinfo.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

// Code 1 has no entry, so statusText() gives an empty string for it, as for other codes not
// listed.
JobInfo::JobInfo()
    : statusNames{{Unknown, "Unknown"},
                  {Rejected, "Rejected"},
                  {Accepted, "Accepted"},
                  {Offered, "Offered"},
                  {AcceptedByProcessor, "Accepted by Processor"},
                  {Processing, "Processing"},
                  {Uploading, "Uploading"},
                  {Ready, "Ready"},
                  {NoLongerAvailable, "No Longer Available"},
                  {Deleted, "Deleted"},
                  {Failed, "Failed"},
                  {InsufficientCredit, "Insufficient Credit"}}
{
}

void JobInfo::readFromJson(const QJsonObject &json)
{
    id = json.value(QLatin1String("id")).toInt();
    name = json.value(QLatin1String("name")).toString().toStdString();
    const QJsonValue ownerValue = json.value(QLatin1String("owner"));
    // Reset first, so that a reply without an owner object does not keep the owner of an earlier
    // one.
    owner = OwnerInfo();
    if (ownerValue.isObject())
        owner.readFromJson(ownerValue.toObject());
    // Stored as received, without a check against the enum; a missing status becomes 0, Unknown.
    status = json.value(QLatin1String("status")).toInt();
    percentComplete = json.value(QLatin1String("percentComplete")).toDouble();
    created = json.value(QLatin1String("created")).toString().toStdString();
    modified = json.value(QLatin1String("modified")).toString().toStdString();
    duration = json.value(QLatin1String("duration")).toDouble();
    cost = json.value(QLatin1String("cost")).toInt();
    audioPresetName = json.value(QLatin1String("audioPresetName")).toString().toStdString();
}

std::string JobInfo::statusText() const
{
    const auto it = statusNames.find(status);
    if (it == statusNames.end())
        return std::string();
    std::string text = it->second;
    if (status == Processing || status == Uploading) {
        // std::round takes halves away from zero; the clamp keeps an absurd
        // value from a broken reply inside the integer range.
        const double rounded = std::round(std::clamp(percentComplete, -1e9, 1e9));
        // The cast to an integer drops the decimals std::to_string would print for a double: 41.5
        // is rounded to 42 and gives "Processing 42%".
        text += ' ' + std::to_string(static_cast<long long>(rounded)) + '%';
    }
    return text;
}
