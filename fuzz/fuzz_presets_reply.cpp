// The body of the service's reply to GET /AudioPresets.

#include "fuzzsupport.h"

#include "service/webapireplies.h"

#include <cctype>

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> previous{"1: kept"};
    std::vector<std::string> presets = previous;
    QString error;
    if (!webapireplies::parsePresets(fuzzsupport::bytes(data, size), presets, error)) {
        // A failed request leaves the list the user picks from as it was.
        FUZZ_CHECK(presets == previous);
        FUZZ_CHECK(error == QLatin1String("Error parsing response")
                   || error == QLatin1String("Presets not found in response"));
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    // Every entry is "<decimal id>: <name>", which is how the queue finds
    // the id again.
    for (const std::string &entry : presets) {
        const size_t colon = entry.find(": ");
        FUZZ_CHECK(colon != std::string::npos && colon > 0);
        for (size_t i = 0; i < colon; ++i)
            FUZZ_CHECK(std::isdigit(static_cast<unsigned char>(entry[i])) || (i == 0 && entry[i] == '-'));
    }
    return 0;
}
