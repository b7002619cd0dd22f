// brivasto-dragsource FILE...: a window titled "Drag source" that lists the
// files; pressing the mouse in it starts dragging them (as URLs, the way a
// file manager does), and the program ends a moment after they have been
// dropped or the drag was given up. Lets scripts drop files on the client as a user
// would, with xdotool moving the mouse.
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {

class DragSource final : public QLabel
{
public:
    explicit DragSource(const QStringList &files) : m_files(files)
    {
        setWindowTitle(QStringLiteral("Drag source"));
        setText(files.join(QLatin1Char('\n')));
        setMargin(12);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &file : m_files)
            urls << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        mime->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
        // The target may still ask for the data after the drop.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }

private:
    QStringList m_files;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty())
        return 2;
    DragSource window(files);
    window.move(900, 600);
    window.show();
    return app.exec();
}
