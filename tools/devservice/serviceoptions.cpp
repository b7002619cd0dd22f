/*
 * Fills a ServiceOptions from the command line and stops at the first bad value with a message in
 * `error`. QCommandLineParser splits the arguments; after that the ports, the certificate pair,
 * the accounts, the times and the fault rules are checked in turn. The number helpers write their
 * target only on success, and are called only for options that were given, so the struct's
 * defaults stand otherwise. Account and fault texts are parsed by their own types, whose messages
 * are passed on unchanged. After a false return the output may be partly filled.
 */
#include "serviceoptions.h"

#include "faultplan.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

// Accepts 0 to 65535 and leaves `port` untouched on failure. Negative numbers are refused, so the
// Off value of -1 cannot be requested from the command line.
bool parsePort(const QString &text, int &port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    port = value;
    return true;
}

// Fractions such as 0.3 and 0 itself are accepted; the upper limit is 365 days, or 31536000
// seconds. `seconds` keeps its value on failure.
bool parseSeconds(const QString &text, double &seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The isfinite test is needed for NaN: both range comparisons are false for it, so it would
    // otherwise pass.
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
    // `first` is -1 without a colon and 0 with an empty email; equal positions mean a single
    // colon, so one field is missing.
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
    // For "a:pw:5" the colons are at 1 and 4, so the password starts at 2 and is 4 - 1 - 1 = 2
    // characters long.
    out.password = text.mid(first + 1, last - first - 1);
    out.credit = credit;
    // "a::5" has two colons and gets this far with an empty password. `out` is already filled by
    // now, so callers must go by the return value.
    if (out.password.isEmpty()) {
        error = QStringLiteral("account password must not be empty: %1").arg(out.email);
        return false;
    }
    return true;
}

// Expects a freshly constructed `out`: the port fallback and the demo account depend on its
// incoming values, and accounts are appended to its list.
bool ServiceOptions::parse(const QStringList &arguments, ServiceOptions &out, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local development service for Brivasto desktop: accounts, presets and audio jobs "
        "on 127.0.0.1, with fault injection for tests."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("Serve plain HTTP on PORT (0 picks a free port)."), QStringLiteral("PORT"));
    const QCommandLineOption httpsPort(QStringLiteral("https-port"), QStringLiteral("Serve HTTPS on PORT (0 picks a free port)."), QStringLiteral("PORT"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("PEM certificate for HTTPS (with --key)."), QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key for HTTPS (with --cert)."), QStringLiteral("FILE"));
    const QCommandLineOption writeCert(QStringLiteral("write-cert"), QStringLiteral("Write the HTTPS certificate (PEM) to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("Add an account (repeatable)."), QStringLiteral("EMAIL:PASSWORD:CREDIT"));
    const QCommandLineOption jobSeconds(QStringLiteral("job-seconds"), QStringLiteral("Time from Accepted to Ready (default 3)."), QStringLiteral("SECONDS"));
    const QCommandLineOption tokenLifetime(QStringLiteral("token-lifetime"), QStringLiteral("Seconds a token stays valid (default 0: no expiry)."), QStringLiteral("SECONDS"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Keep uploads and results in DIR (default: a temporary folder)."), QStringLiteral("DIR"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("Inject a fault, e.g. kind=status,endpoint=submit,status=503,count=1 (repeatable)."), QStringLiteral("RULE"));
    const QCommandLineOption portsFile(QStringLiteral("ports-file"), QStringLiteral("Write the listening ports as JSON to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Log only warnings and errors."));
    parser.addOptions({httpPort, httpsPort, cert, key, writeCert, account, jobSeconds, tokenLifetime,
                       dataDir, fault, portsFile, quiet});
    // An unknown option or a missing value also ends the process in here; only the errors found
    // below come back through `error`.
    parser.process(arguments);

    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    // value() is empty for an option that was not given, and parsePort() would refuse that, hence
    // the isSet() test first.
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
    // True when exactly one of the two is given; both empty is fine and means no certificate was
    // supplied.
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
    // A single --account is enough to leave the demo account out.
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
    // The rules are parsed here only so that a bad one stops the start; the parsed form is dropped
    // and `faults` keeps the texts.
    for (const QString &ruleText : out.faults) {
        FaultRule rule;
        if (!FaultRule::fromText(ruleText, rule, error))
            return false;
    }
    out.portsFile = parser.value(portsFile);
    out.quiet = parser.isSet(quiet);
    return true;
}
