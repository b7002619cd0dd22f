#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brivasto desktop"));
    window.show();
    return app.exec();
}
