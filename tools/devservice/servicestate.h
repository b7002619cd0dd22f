#pragma once

#include "accountstore.h"
#include "faultplan.h"
#include "jobstore.h"

#include <QJsonObject>
#include <QMap>

#include <memory>

// Everything the REST and control endpoints share for one run.
struct ServiceState
{
    AccountStore accounts;
    std::unique_ptr<JobStore> jobs;
    FaultPlan faults;
    double startJobSeconds = 0;
    QString incomingDir;        // uploads being received
    QJsonObject requestCounts;  // endpoint name -> requests seen
    QMap<QString, QJsonObject> lastRequests; // endpoint name -> what its last request looked like
};
