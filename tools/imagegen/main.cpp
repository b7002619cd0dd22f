// Draws the icons and the splash picture of the client with QPainter, so
// every image the program ships is our own and can be regenerated.
// Usage: brivasto-imagegen <output folder>
//        brivasto-imagegen --app-icons <hicolor folder> <icon name>
// The second form writes the application icon at the sizes of the desktop's
// hicolor theme (<size>x<size>/apps/<icon name>.png), for dist/unix.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>

namespace {

// Shared by several drawings, so changing one of these recolours more than one image: green, for
// instance, is in the icon, the add button, the gear's hub and the splash.
const QColor green(0x9e, 0xb8, 0x98);
const QColor darkGreen(0x5f, 0x7a, 0x5a);
const QColor panel(0x32, 0x32, 0x32);
const QColor deep(0x12, 0x12, 0x12);

// A QImage made from a size has uninitialised pixels, so the fill has to come before any painting;
// what a drawing leaves untouched stays see-through.
QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Symmetric waveform bars centred in rect, the product's mark.
void drawWaveform(QPainter &p, const QRectF &rect, const QColor &color)
{
    // Fractions of the height of rect; the bar at 1.0 fills it from top to bottom.
    static const double heights[] = {0.22, 0.45, 0.78, 1.0, 0.62, 0.88, 0.5, 0.3, 0.16};
    const int count = int(sizeof heights / sizeof heights[0]);
    // The bar takes 58 percent of its slot and the rest is the gap. At the icon's width of 176 a
    // slot is about 19.6 wide, the bar 11.3 and the gap 8.2.
    const double slot = rect.width() / count;
    const double barWidth = slot * 0.58;
    // The painter keeps this pen and brush after the return; both callers draw the waveform last,
    // so nothing is reset.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < count; ++i) {
        const double h = rect.height() * heights[i];
        const QRectF bar(rect.left() + i * slot + (slot - barWidth) / 2, rect.center().y() - h / 2, barWidth, h);
        p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}

QImage drawIcon()
{
    const int s = 256;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, green.lighter(112));
    fill.setColorAt(1, darkGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(8, 8, s - 16, s - 16), 52, 52);
    // Soft highlight on the upper half.
    QLinearGradient gloss(0, 8, 0, s / 2);
    // Fades from alpha 70 at y = 8 to nothing at y = 128, exactly where the highlight's rectangle
    // ends, so its lower edge does not show.
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    // Same left, top, width and corner radius as the background, so that the upper corners
    // coincide.
    p.drawRoundedRect(QRectF(8, 8, s - 16, s / 2 - 8), 52, 52);
    drawWaveform(p, QRectF(40, 56, s - 80, s - 112), Qt::white);
    return image;
}

QImage drawListAdd()
{
    const int s = 64;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre lies up and left of the middle, at (25.6, 22.4), which makes the disc look lit
    // from there. Beyond the radius of 38.4 the last colour goes on.
    QRadialGradient fill(QPointF(s * 0.4, s * 0.35), s * 0.6);
    fill.setColorAt(0, green.lighter(115));
    fill.setColorAt(1, darkGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(4, 4, s - 8, s - 8));
    QPen pen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The round caps add half the pen width at each end: the stroke from 18 to 46 covers 14.5 to
    // 49.5.
    p.drawLine(QPointF(s / 2.0, 18), QPointF(s / 2.0, s - 18));
    p.drawLine(QPointF(18, s / 2.0), QPointF(s - 18, s / 2.0));
    return image;
}

QImage drawConfigure()
{
    const int s = 64;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(s / 2.0, s / 2.0);
    const int teeth = 8;
    const double outer = 28, inner = 21;
    QPainterPath gear;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, valley, in quarter steps.
        const double angle = (i / double(teeth * 4)) * 2 * M_PI;
        // Eight teeth of four points make 32 points, 11.25 degrees apart. Points 0 to 3 get the
        // radii 21, 28, 28, 21, and point 4 starts the next tooth at 45 degrees.
        const int phase = i % 4;
        const double r = (phase == 1 || phase == 2) ? outer : inner;
        const QPointF pt(c.x() + r * qCos(angle), c.y() + r * qSin(angle));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 9, 9);
    // Cut out of the path rather than painted over, so the ring between the hub and the gear stays
    // transparent.
    gear = gear.subtracted(hole);
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(0xe6, 0xe6, 0xe6));
    fill.setColorAt(1, QColor(0x9a, 0x9a, 0x9a));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.setBrush(fill);
    p.drawPath(gear);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(c, 5, 5);
    return image;
}

QImage drawSplash()
{
    const int s = 200;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(s / 2.0, s / 2.0);
    // The gradient reaches its dark end at radius 100, just outside the disc's radius of 94.
    QRadialGradient back(c, s / 2.0);
    back.setColorAt(0, panel.lighter(130));
    back.setColorAt(1, deep);
    p.setPen(QPen(green, 4));
    p.setBrush(back);
    p.drawEllipse(QRectF(6, 6, s - 12, s - 12));
    // Sound spreading out on both sides of the mark.
    for (int ring = 0; ring < 3; ++ring) {
        // The rings have radii 54, 68 and 82 and alphas 200, 140 and 80, fading outwards. A fourth
        // would get alpha 20, a fifth a negative one.
        const double r = 54 + ring * 14;
        QColor arc = green;
        arc.setAlpha(200 - ring * 60);
        p.setPen(QPen(arc, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: this
        // spans -35 to 35 degrees on the right, the next call 145 to 215 on the left.
        p.drawArc(box, -35 * 16, 70 * 16);
        p.drawArc(box, 145 * 16, 70 * 16);
    }
    drawWaveform(p, QRectF(c.x() - 44, c.y() - 42, 88, 84), Qt::white);
    return image;
}

QImage drawWatchFolder()
{
    const int s = 64;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor folder(0xd9, 0xb6, 0x62);
    // Tab, then the body slightly lighter in front.
    QPainterPath tab;
    tab.moveTo(6, 14);
    tab.lineTo(24, 14);
    tab.lineTo(29, 20);
    tab.lineTo(58, 20);
    tab.lineTo(58, 52);
    tab.lineTo(6, 52);
    tab.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(folder.darker(125));
    p.drawPath(tab);
    QLinearGradient body(0, 24, 0, 56);
    body.setColorAt(0, folder.lighter(115));
    body.setColorAt(1, folder);
    p.setBrush(body);
    // Two pixels wider than the tab shape on each side and reaching below it, so only the strip
    // above y = 25 shows from behind.
    p.drawRoundedRect(QRectF(4, 25, 56, 30), 4, 4);
    // An eye on the folder: the folder is being watched.
    const QPointF eye(32, 40);
    QPainterPath lids;
    lids.moveTo(eye.x() - 16, eye.y());
    // A quadratic curve rises only half way to its control point: 14 above the centre gives a lid
    // 7 high, just enough for the iris of radius 6.
    lids.quadTo(eye.x(), eye.y() - 14, eye.x() + 16, eye.y());
    lids.quadTo(eye.x(), eye.y() + 14, eye.x() - 16, eye.y());
    p.setBrush(Qt::white);
    p.setPen(QPen(deep, 2));
    p.drawPath(lids);
    p.setPen(Qt::NoPen);
    p.setBrush(darkGreen);
    p.drawEllipse(eye, 6, 6);
    p.setBrush(deep);
    p.drawEllipse(eye, 2.6, 2.6);
    return image;
}

// Small marks the stylesheet uses: the combo-box arrow and the check mark.
QImage drawArrowDown(const QColor &color)
{
    const int s = 16;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The colour is a parameter because main writes this arrow twice, in white and in grey for the
    // disabled state.
    p.drawPolygon(QPolygonF({QPointF(3, 5.5), QPointF(13, 5.5), QPointF(8, 11)}));
    return image;
}

QImage drawCheckMark()
{
    const int s = 16;
    QImage image = canvas(s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    return image;
}

} // namespace

// The icon is drawn at 256 px and scaled down, so every size shows the same mark.
int writeAppIcons(const QString &folder, const QString &name)
{
    const QImage icon = drawIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // One arg call replaces both %2 marks, so size 16 gives <folder>/16x16/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // mkpath also succeeds when the folder exists. The first failure ends the run, leaving the
        // sizes already written in place.
        if (!QDir().mkpath(dir) || !scaled.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}

int main(int argc, char *argv[])
{
    // Made before the arguments are counted: it removes Qt's own options, such as -platform
    // offscreen, from argc and argv.
    QGuiApplication app(argc, argv);
    // With any other argument count this form falls through to the usage message and exit code 2.
    if (argc == 4 && QByteArray(argv[1]) == "--app-icons")
        return writeAppIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // All the images are drawn while this array is built, before the first is saved; the names
    // become the file names in the output folder.
    const struct {
        const char *name;
        QImage image;
    } images[] = {
        {"icon.png", drawIcon()},
        {"list-add.png", drawListAdd()},
        {"configure.png", drawConfigure()},
        {"splash1.png", drawSplash()},
        {"watchfolder.png", drawWatchFolder()},
        {"arrow-down.png", drawArrowDown(Qt::white)},
        {"arrow-down-disabled.png", drawArrowDown(QColor(0x65, 0x65, 0x65))},
        {"checkmark.png", drawCheckMark()},
    };
    for (const auto &entry : images) {
        const QString path = out.filePath(QString::fromLatin1(entry.name));
        if (!entry.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // Written paths go to standard output and errors to standard error, so a script can
        // collect the list.
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
