/*
 * Fetches a small version text from a local canned server and checks what is made of it. Each data
 * row sets the server's reply; start() sends the request through the test's own network manager,
 * and after the manager's finished signal read() turns the reply into a kind, a notice, a page and
 * an error text. Two smaller tests cover addresses that start() refuses and the link built from
 * published text.
 */
#include "app/updatecheck.h"

#include "../service/cannedserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using updatecheck::Outcome;

// QTest keeps column values in a QVariant, so the enum must be a known metatype for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(Outcome::Kind)

namespace {
const QString kConfiguredPage = QStringLiteral("https://www.brivasto.test/download");
// Versions compare as plain numbers: 0.1 is above 0.0998, although 1 is below 998. This is a
// float, so the text "0.0998" has to come out exactly equal to it.
constexpr float kThisVersion = 0.0998f;
}

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reply_data();
    void reply();
    void shortAddress_sendsNothing();
    void linkText_showsPublishedTextAsText();
};

// The first four columns shape the server's reply, the last four hold the expected outcome. For
// failing rows the error column is a fragment to look for, and notice and page are not compared.
void TestUpdateCheck::reply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<bool>("redirectLoop");
    QTest::addColumn<Outcome::Kind>("kind");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("error");

    const QString standard = QStringLiteral("New version available");
    QTest::newRow("equal version is not newer") << 200 << QByteArray("0.0998") << false << false << Outcome::UpToDate << standard
                                      << QString() << QString();
    QTest::newRow("0.1 is newer than 0.0998") << 200 << QByteArray("0.1") << false << false << Outcome::NewVersion << standard
                                    << kConfiguredPage << QString();
    QTest::newRow("two lines: the notice") << 200 << QByteArray("0.2\nUpdate ready") << false << false << Outcome::NewVersion
                                 << "Update ready" << kConfiguredPage << QString();
    QTest::newRow("three lines: the download page") << 200 << QByteArray("0.2\nUpdate ready\nhttps://downloads.brivasto.test/get\nmore")
                                          << false << false << Outcome::NewVersion << "Update ready"
                                          << "https://downloads.brivasto.test/get" << QString();
    // Splitting at the line break leaves an empty second line, which must count as no notice at
    // all.
    QTest::newRow("a final line break is no empty notice") << 200 << QByteArray("0.1\n") << false << false
                                                 << Outcome::NewVersion << standard << kConfiguredPage << QString();
    // No carriage return may stay on the end of the notice or the address.
    QTest::newRow("CRLF lines") << 200 << QByteArray("0.2\r\nUpdate ready\r\nhttp://downloads.brivasto.test/\r\n") << false
                      << false << Outcome::NewVersion << "Update ready" << "http://downloads.brivasto.test/"
                      << QString();
    QTest::newRow("line 3 of another kind keeps the configured page")
        << 200 << QByteArray("0.2\nUpdate ready\njavascript:alert(1)") << false << false << Outcome::NewVersion
        << "Update ready" << kConfiguredPage << QString();
    QTest::newRow("a local file is no download page") << 200 << QByteArray("0.2\nUpdate ready\nfile:///etc/passwd") << false
                                            << false << Outcome::NewVersion << "Update ready" << kConfiguredPage
                                            << QString();
    QTest::newRow("not a number") << 200 << QByteArray("soon\nUpdate ready") << false << false << Outcome::UpToDate
                        << "Update ready" << QString() << QString();
    QTest::newRow("empty body") << 200 << QByteArray() << false << false << Outcome::UpToDate << standard << QString()
                      << QString();
    // The body alone would announce a newer version, so the error status has to win over it.
    QTest::newRow("error status") << 404 << QByteArray("0.2") << false << false << Outcome::Failed << QString() << QString()
                        << "server replied";
    QTest::newRow("a server that never answers") << 200 << QByteArray() << true << false << Outcome::Failed << QString()
                                       << QString() << "no complete answer within 0.5 s";
    QTest::newRow("a huge body") << 200 << QByteArray(4 * 1024 * 1024, '9') << false << false << Outcome::Failed << QString()
                       << QString() << "larger than 64 KB";
    QTest::newRow("a redirect loop") << 302 << QByteArray() << false << true << Outcome::Failed << QString() << QString()
                           << "redirect";
}

void TestUpdateCheck::reply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, hang);
    QFETCH(bool, redirectLoop);
    QFETCH(Outcome::Kind, kind);
    QFETCH(QString, notice);
    QFETCH(QString, page);
    QFETCH(QString, error);

    CannedServer server;
    CannedServer::Reply canned;
    canned.status = status;
    canned.body = body;
    canned.hang = hang;
    // The target is the very path that was asked for, so following it never ends by itself.
    if (redirectLoop)
        canned.headers.append(qMakePair(QByteArray("Location"), QByteArray("/version.txt")));
    server.setReply("/version.txt", canned);

    QNetworkAccessManager manager;
    QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
    // Declared after the manager, so the reply is deleted while its manager still exists. The 500
    // ms given here are the 0.5 s that the hanging row expects in its error text.
    std::unique_ptr<QNetworkReply> reply(
        updatecheck::start(manager, QString::fromStdString(server.baseUrl()) + "/version.txt", 500));
    QVERIFY(reply);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().value<QNetworkReply *>(), reply.get());

    // Has to be registered before read() writes the warning; the test also fails if the warning
    // does not come.
    if (kind == Outcome::Failed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download error: "));
    const Outcome outcome = updatecheck::read(*reply, kThisVersion, kConfiguredPage);
    QCOMPARE(outcome.kind, kind);
    if (kind == Outcome::Failed) {
        QVERIFY2(outcome.errorText.contains(error, Qt::CaseInsensitive), qPrintable(outcome.errorText));
        return;
    }
    QCOMPARE(outcome.notice, notice);
    QCOMPARE(outcome.downloadPage, page);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    QVERIFY(!server.requests().first().headers.contains("authorization"));
}

void TestUpdateCheck::shortAddress_sendsNothing()
{
    CannedServer server;
    QNetworkAccessManager manager;
    // A refused address gives null instead of a reply, so callers must test the result before they
    // use it.
    QVERIFY(!updatecheck::start(manager, QStringLiteral("x:/1")));
    QVERIFY(!updatecheck::start(manager, QString()));
    QTest::qWait(50);
    QCOMPARE(server.connections(), 0);
}

void TestUpdateCheck::linkText_showsPublishedTextAsText()
{
    QCOMPARE(updatecheck::linkText(QStringLiteral("https://downloads.brivasto.test/get"), QStringLiteral("Update ready")),
             QStringLiteral("<a href=\"https://downloads.brivasto.test/get\" "
                            "style=\"color: white; text-decoration: none;\">Update ready</a>"));
    // A raw quote would end the href and turn the rest into an attribute. In the address the quote
    // becomes %22, < and > become %3C and %3E, and & becomes &amp;; in the text the markup is
    // escaped, so it shows as typed.
    const QString text = updatecheck::linkText(QStringLiteral("https://x.test/a\"onmouseover=\"b&c=<d>"),
                                               QStringLiteral("<img src=x> & <b>bold</b>"));
    QCOMPARE(text, QStringLiteral("<a href=\"https://x.test/a%22onmouseover=%22b&amp;c=%3Cd%3E\" "
                                  "style=\"color: white; text-decoration: none;\">"
                                  "&lt;img src=x&gt; &amp; &lt;b&gt;bold&lt;/b&gt;</a>"));
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
