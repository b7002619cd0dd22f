#pragma once

#include <QApplication>
#include <QLoggingCategory>

// The application object of a benchmark that runs the client's window:
// offscreen unless a platform is named, under the client's name (so that
// its settings folder is the client's, below the XDG_CONFIG_HOME the
// benchmark sets), without the per-file debug lines, which would cost more
// than what is measured.
class BenchApplication final
{
public:
    BenchApplication(int &argc, char **argv)
        : m_app((preparePlatform(), argc), argv)
    {
        QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
        QLoggingCategory::setFilterRules(QStringLiteral("brivasto.*.debug=false"));
    }

    QApplication &app() { return m_app; }

private:
    static void preparePlatform()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication m_app;
};
