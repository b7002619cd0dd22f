// The development service's multipart/form-data reader. Input: the
// Content-Type value on the first line, the body after it; the first byte
// of the body also sets the size of the pieces it arrives in. Fed whole or
// in pieces, the body must give the same parts, and their headers the same
// parameters.

#include "fuzzsupport.h"

#include "multipartreader.h"

#include <vector>

namespace {

struct Part
{
    HttpHeaders headers;
    QByteArray data;
    bool ended = false;
};

class Recorder final : public MultipartHandler
{
public:
    void partBegin(const HttpHeaders &headers) override
    {
        FUZZ_CHECK(parts.empty() || parts.back().ended);
        parts.push_back({headers, {}, false});
    }
    void partData(const char *data, qint64 size) override
    {
        FUZZ_CHECK(!parts.empty() && !parts.back().ended && size >= 0);
        parts.back().data.append(data, size);
    }
    void partEnd() override
    {
        FUZZ_CHECK(!parts.empty() && !parts.back().ended);
        parts.back().ended = true;
    }
    std::vector<Part> parts;
};

struct Outcome
{
    std::vector<Part> parts;
    bool complete = false;
    bool failed = false;
};

Outcome readBody(const QByteArray &boundary, const QByteArray &body, qsizetype pieceSize)
{
    Recorder recorder;
    MultipartReader reader(boundary, recorder);
    for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        const bool accepted = reader.feed(body.constData() + at, std::min(pieceSize, body.size() - at));
        FUZZ_CHECK(accepted == !reader.hasFailed());
    }
    FUZZ_CHECK(!(reader.isComplete() && reader.hasFailed()));
    if (reader.hasFailed())
        FUZZ_CHECK(!reader.error().isEmpty());
    return {std::move(recorder.parts), reader.isComplete(), reader.hasFailed()};
}

bool sameParts(const std::vector<Part> &a, const std::vector<Part> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].headers != b[i].headers || a[i].data != b[i].data || a[i].ended != b[i].ended)
            return false;
    }
    return true;
}

} // namespace

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzsupport::bytes(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd < 0)
        return 0;
    const QByteArray contentType = input.left(lineEnd);
    const QByteArray body = input.mid(lineEnd + 1);
    const QByteArray boundary = MultipartReader::boundaryFrom(contentType);
    FUZZ_CHECK(boundary.size() <= 70);
    if (boundary.isEmpty())
        return 0;

    const qsizetype pieceSize = body.isEmpty() ? 1 : 1 + static_cast<unsigned char>(body.at(0)) % 64;
    const Outcome whole = readBody(boundary, body, std::max<qsizetype>(1, body.size()));
    const Outcome pieces = readBody(boundary, body, pieceSize);
    FUZZ_CHECK(whole.complete == pieces.complete && whole.failed == pieces.failed);
    FUZZ_CHECK(sameParts(whole.parts, pieces.parts));

    // What the upload handler asks of every part's head.
    for (const Part &part : whole.parts) {
        for (const auto &header : part.headers) {
            FUZZ_CHECK(header.first == header.first.toLower());
            MultipartReader::parameter(header.second, "name");
            MultipartReader::parameter(header.second, "filename");
        }
    }
    return 0;
}
