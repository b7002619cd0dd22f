#include "serviceoptions.h"

#include "faultplan.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

bool parsePort(const QString &text, int &port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    port = value;
    return true;
}

bool parseSeconds(const QString &text, double &seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 86400.0 * 365)
        return false;
    seconds = value;
    return true;
}

} // namespace

bool AccountEntry::parse(const QString &text, AccountEntry &out, QString &error)
{
    const int first = text.indexOf(QLatin1Char(':'));
    const int last = text.lastIndexOf(QLatin1Char(':'));
    if (first <= 0 || last == first) {
        error = QStringLiteral("account must be EMAIL:PASSWORD:CREDIT: %1").arg(text);
        return false;
    }
    bool ok = false;
    const int credit = text.mid(last + 1).toInt(&ok);
    if (!ok || credit < 0) {
        error = QStringLiteral("account credit must be a whole number of at least 0: %1").arg(text);
        return false;
    }
    out.email = text.left(first);
    out.password = text.mid(first + 1, last - first - 1);
    out.credit = credit;
    if (out.password.isEmpty()) {
        error = QStringLiteral("account password must not be empty: %1").arg(out.email);
        return false;
    }
    return true;
}

bool ServiceOptions::parse(const QStringList &arguments, ServiceOptions &out, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local development service for Brivasto desktop: accounts, presets and audio jobs "
        "on 127.0.0.1, with fault injection for tests."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption httpPort("http-port", "Serve plain HTTP on PORT (0 picks a free port).", "PORT");
    const QCommandLineOption httpsPort("https-port", "Serve HTTPS on PORT (0 picks a free port).", "PORT");
    const QCommandLineOption cert("cert", "PEM certificate for HTTPS (with --key).", "FILE");
    const QCommandLineOption key("key", "PEM private key for HTTPS (with --cert).", "FILE");
    const QCommandLineOption writeCert("write-cert", "Write the HTTPS certificate (PEM) to FILE.", "FILE");
    const QCommandLineOption account("account", "Add an account (repeatable).", "EMAIL:PASSWORD:CREDIT");
    const QCommandLineOption jobSeconds("job-seconds", "Time from Accepted to Ready (default 3).", "SECONDS");
    const QCommandLineOption tokenLifetime("token-lifetime", "Seconds a token stays valid (default 0: no expiry).", "SECONDS");
    const QCommandLineOption dataDir("data-dir", "Keep uploads and results in DIR (default: a temporary folder).", "DIR");
    const QCommandLineOption fault("fault", "Inject a fault, e.g. kind=status,endpoint=submit,status=503,count=1 (repeatable).", "RULE");
    const QCommandLineOption portsFile("ports-file", "Write the listening ports as JSON to FILE.", "FILE");
    const QCommandLineOption quiet("quiet", "Log only warnings and errors.");
    parser.addOptions({httpPort, httpsPort, cert, key, writeCert, account, jobSeconds, tokenLifetime,
                       dataDir, fault, portsFile, quiet});
    parser.process(arguments);

    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    if (parser.isSet(httpPort) && !parsePort(parser.value(httpPort), out.httpPort)) {
        error = QStringLiteral("bad --http-port: %1").arg(parser.value(httpPort));
        return false;
    }
    if (parser.isSet(httpsPort) && !parsePort(parser.value(httpsPort), out.httpsPort)) {
        error = QStringLiteral("bad --https-port: %1").arg(parser.value(httpsPort));
        return false;
    }
    // Without any port the service serves HTTPS where the client looks by default.
    if (out.httpPort == Off && out.httpsPort == Off)
        out.httpsPort = 8443;

    out.certPath = parser.value(cert);
    out.keyPath = parser.value(key);
    if (out.certPath.isEmpty() != out.keyPath.isEmpty()) {
        error = QStringLiteral("--cert and --key go together");
        return false;
    }
    out.writeCertPath = parser.value(writeCert);

    for (const QString &text : parser.values(account)) {
        AccountEntry entry;
        if (!AccountEntry::parse(text, entry, error))
            return false;
        out.accounts.append(entry);
    }
    if (out.accounts.isEmpty())
        out.accounts.append({QStringLiteral("demo@brivasto.test"), QStringLiteral("demo"), 3600});

    if (parser.isSet(jobSeconds) && !parseSeconds(parser.value(jobSeconds), out.jobSeconds)) {
        error = QStringLiteral("bad --job-seconds: %1").arg(parser.value(jobSeconds));
        return false;
    }
    if (parser.isSet(tokenLifetime) && !parseSeconds(parser.value(tokenLifetime), out.tokenLifetimeSeconds)) {
        error = QStringLiteral("bad --token-lifetime: %1").arg(parser.value(tokenLifetime));
        return false;
    }
    out.dataDir = parser.value(dataDir);
    out.faults = parser.values(fault);
    for (const QString &ruleText : out.faults) {
        FaultRule rule;
        if (!FaultRule::fromText(ruleText, rule, error))
            return false;
    }
    out.portsFile = parser.value(portsFile);
    out.quiet = parser.isSet(quiet);
    return true;
}
