/*
 * Checks that the images and the stylesheet compiled into the program load through their ":/"
 * paths. The image test runs once per name in its table; the stylesheet test looks for a list of
 * colours, then follows the image references inside the text.
 */
#include <QFile>
#include <QImage>
#include <QTest>

// The resources come from a static library; this catches them silently
// missing from a program that links it.
class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void images_data();
    void images();
    void styleSheet();
};

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name : {"icon", "list-add", "configure", "splash1", "watchfolder", "arrow-down",
                             "arrow-down-disabled", "checkmark"})
        QTest::newRow(name) << QStringLiteral(":/images/%1.png").arg(QLatin1String(name));
}

void TestResources::images()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QVERIFY(image.hasAlphaChannel());
}

void TestResources::styleSheet()
{
    QFile css(QStringLiteral(":/css/dark-style.css"));
    QVERIFY(css.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(css.readAll());
    for (const char *colour : {"#323232", "#121212", "#9eb898", "#7e9878", "#6e7868", "#404040", "#656565"})
        QVERIFY2(text.contains(QLatin1String(colour)), colour);
    // Every image the stylesheet refers to is compiled in.
    int from = 0;
    while ((from = text.indexOf(QStringLiteral("url(:"), from)) >= 0) {
        const int end = text.indexOf(QLatin1Char(')'), from);
        // The match starts at the u, so from + 4 skips "url(" but keeps the colon that marks a
        // resource path. For "url(:/a.png)" found at 10, end is 21 and mid(14, 7) gives ":/a.png".
        const QString path = text.mid(from + 4, end - from - 4);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        from = end;
    }
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
