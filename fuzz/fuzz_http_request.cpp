// The development service's request heads, as a connection reads them:
// one head after another from the same input, each followed by its body.

#include "fuzzsupport.h"

#include "httprequestparser.h"

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    HttpRequestParser parser;
    for (;;) {
        const qsizetype before = buffer.size();
        HttpRequest request;
        const HttpRequestParser::Result result = parser.parse(buffer, request);
        if (result == HttpRequestParser::Result::NeedMore) {
            FUZZ_CHECK(buffer.size() <= HttpRequestParser::maxHeadBytes);
            break;
        }
        if (result == HttpRequestParser::Result::Error) {
            const int status = parser.errorStatus();
            FUZZ_CHECK(status == 400 || status == 411 || status == 431 || status == 505);
            FUZZ_CHECK(!parser.errorText().isEmpty());
            break;
        }
        // A complete head leaves the buffer and names what the router needs.
        FUZZ_CHECK(buffer.size() < before);
        FUZZ_CHECK(!request.method.isEmpty() && request.path.startsWith('/'));
        FUZZ_CHECK(request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
        FUZZ_CHECK(request.contentLength >= 0);
        FUZZ_CHECK(request.headers.size() <= HttpRequestParser::maxHeaderCount);
        for (const auto &header : request.headers)
            FUZZ_CHECK(header.first == header.first.toLower());
        buffer.remove(0, qsizetype(std::min<qint64>(request.contentLength, buffer.size())));
    }
    return 0;
}
