#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct AccountEntry
{
    QString email;
    QString password;
    int credit = 0;

    // "EMAIL:PASSWORD:CREDIT"; the password may itself contain colons.
    static bool parse(const QString &text, AccountEntry &out, QString &error);
};

// Everything the command line decides about one run of the service.
struct ServiceOptions
{
    static constexpr int Off = -1;

    int httpPort = Off;          // 0 picks a free port
    int httpsPort = Off;
    QString certPath;
    QString keyPath;
    QString writeCertPath;
    QList<AccountEntry> accounts;
    double jobSeconds = 3.0;
    double tokenLifetimeSeconds = 0; // 0: tokens never expire
    QString dataDir;             // empty: a temporary folder removed at exit
    QStringList faults;
    QString portsFile;
    bool quiet = false;

    // Parses the process arguments. Returns false with a message on bad input;
    // --help and --version print and exit inside, as QCommandLineParser does.
    static bool parse(const QStringList &arguments, ServiceOptions &out, QString &error);
};
