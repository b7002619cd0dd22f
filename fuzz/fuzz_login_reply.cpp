// The body of the service's reply to POST /Login.

#include "fuzzsupport.h"

#include "service/webapireplies.h"

// Runs the login reply parser on each input and checks that success leaves no error text.
FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A non-empty start value, so a failed parse that clears or replaces the token is noticed.
    QString token = QStringLiteral("previous");
    QString error;
    if (webapireplies::parseLogin(fuzzsupport::bytes(data, size), token, error)) {
        FUZZ_CHECK(error.isEmpty());
    } else {
        FUZZ_CHECK(token == QLatin1String("previous"));
        FUZZ_CHECK(error == QLatin1String("Error parsing response")
                   || error == QLatin1String("Token not found in response"));
    }
    return 0;
}
