// The bodies of the service's job replies: GET /Jobs/<id> as the session
// worker polls it (the job with its owner and status text), and the
// POST /Jobs reply that carries the new job's id.

#include "fuzzsupport.h"

#include "service/jobinfo.h"
#include "service/webapireplies.h"

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzzsupport::bytes(data, size);

    QJsonObject json;
    QString error;
    if (webapireplies::parseObject(body, json, error)) {
        JobInfo job;
        job.readFromJson(json);
        const std::string text = job.statusText();
        const auto known = job.statusNames.find(job.status);
        if (known == job.statusNames.end())
            FUZZ_CHECK(text.empty());
        else
            FUZZ_CHECK(text.compare(0, known->second.size(), known->second) == 0);
    } else {
        FUZZ_CHECK(error == QLatin1String("Error parsing response"));
    }

    qint32 jobId = -7;
    QString submitError;
    if (!webapireplies::parseSubmission(body, jobId, submitError)) {
        FUZZ_CHECK(jobId == -7);
        FUZZ_CHECK(submitError == QLatin1String("Error parsing response")
                   || submitError == QLatin1String("ID not found in response"));
    }
    return 0;
}
