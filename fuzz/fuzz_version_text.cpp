// The published version text of the update check, and the link the main
// window shows for it.

#include "fuzzsupport.h"

#include "app/updatecheck.h"

#include <QUrl>

FUZZ_INITIALIZE_QUIETLY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString configuredPage = QStringLiteral("https://127.0.0.1:8443/");
    const updatecheck::Outcome outcome =
        updatecheck::parse(fuzzsupport::bytes(data, size), 0.0998f, configuredPage);
    FUZZ_CHECK(outcome.kind != updatecheck::Outcome::Failed);
    FUZZ_CHECK(!outcome.notice.isEmpty());
    if (outcome.kind != updatecheck::Outcome::NewVersion)
        return 0;

    // Only a web address becomes the link that a click opens.
    const QUrl page(outcome.downloadPage, QUrl::TolerantMode);
    FUZZ_CHECK(page.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
               || page.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);

    // The published words show as text: nothing of them opens or closes a
    // tag or an attribute of the label's rich text.
    const QString link = updatecheck::linkText(outcome.downloadPage, outcome.notice);
    const QString head = QStringLiteral("<a href=\"");
    const QString tail = QStringLiteral("</a>");
    FUZZ_CHECK(link.startsWith(head) && link.endsWith(tail));
    const QString inner = link.mid(head.size(), link.size() - head.size() - tail.size());
    FUZZ_CHECK(inner.count(QLatin1Char('<')) == 0 && inner.count(QLatin1Char('>')) == 1);
    FUZZ_CHECK(inner.count(QLatin1Char('"')) == 3);
    return 0;
}
