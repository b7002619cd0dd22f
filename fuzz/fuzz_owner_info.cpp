// The "owner" object of a job reply: the account and its credit.

#include "fuzzsupport.h"

#include "service/ownerinfo.h"
#include "service/webapireplies.h"

#include <QJsonDocument>
#include <QJsonValue>

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonObject json;
    QString error;
    if (!webapireplies::parseObject(fuzzsupport::bytes(data, size), json, error))
        return 0;
    OwnerInfo owner;
    owner.readFromJson(json);
    // The credit shown in the status line is a whole number from the reply,
    // or 0 when the reply has none.
    const QJsonValue credit = json.value(QLatin1String("credit"));
    if (!credit.isDouble())
        FUZZ_CHECK(owner.credit == 0);
    return 0;
}
