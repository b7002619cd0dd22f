#pragma once

#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QNetworkAccessManager;
class QProcess;

// Runs brivasto-devservice as a child process on free ports of 127.0.0.1 for
// one test or benchmark, and steers it through its control endpoints. Use it
// from one thread; the child is stopped by stop() or the destructor, and is
// also ended by the kernel should the test process die.
class DevServiceFixture final
{
public:
    struct Options
    {
        bool http = true;
        bool https = false;
        // https with a certificate the service creates itself instead of the
        // committed fixture pair (needs the openssl command).
        bool generatedCertificate = false;
        // EMAIL:PASSWORD:CREDIT entries.
        QStringList accounts{QStringLiteral("test@brivasto.test:secret:1000"),
                             QStringLiteral("other@brivasto.test:secret2:1000")};
        double jobSeconds = 0.3;
        QStringList faults;          // --fault rules armed from the start
        QStringList extraArguments;
        // Show the service's request log (also with BRIVASTO_DEVSERVICE_VERBOSE=1).
        bool verbose = false;
    };

    DevServiceFixture();
    explicit DevServiceFixture(Options options);
    ~DevServiceFixture();
    DevServiceFixture(const DevServiceFixture &) = delete;
    DevServiceFixture &operator=(const DevServiceFixture &) = delete;

    // Starts the child and waits until it listens. False with errorString() on failure.
    bool start(int timeoutMs = 20000);
    // SIGTERM, then a kill if it has not ended within ten seconds. True when
    // the service was not running or ended by itself with exit code 0.
    bool stop();
    // Starts the service again after stop() on the same ports and the same
    // data folder, as a service that went away and came back: its jobs are
    // still there, its tokens and armed faults are not.
    bool restart(int timeoutMs = 20000);
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 httpPort() const { return m_httpPort; }
    quint16 httpsPort() const { return m_httpsPort; }
    QString httpUrl() const;  // "http://127.0.0.1:PORT", no trailing slash
    QString httpsUrl() const; // "https://127.0.0.1:PORT"
    // The service's certificate, and a TLS configuration that trusts it as a CA.
    QSslCertificate certificate() const { return m_certificate; }
    QString certificatePath() const { return m_certificatePath; }
    QSslConfiguration trustingConfiguration() const;

    // Control endpoints; each blocks up to ten seconds, false on failure.
    bool addFault(const QJsonObject &rule);
    bool addFault(const QString &ruleText); // "kind=status,endpoint=submit,status=503,count=1"
    bool reset();                       // clears faults, restores the start job time
    bool setCredit(const QString &email, int credit);
    bool setJobSeconds(double seconds);
    // Jobs at the service end now instead of after their time.
    bool finishJobs();
    bool revokeTokens();
    QJsonObject state();                // empty on failure
    int credit(const QString &email);   // -1 when unknown
    int requestCount(const QString &endpoint); // login, presets, submit, job, result, other

    static QString executablePath();
    static QString fixtureCertificatePath();
    static QString fixtureKeyPath();

private:
    bool launch(quint16 httpPort, quint16 httpsPort, int timeoutMs);
    bool control(const QByteArray &method, const QString &action, const QJsonObject &body, QJsonObject *reply);
    QNetworkAccessManager &network();

    Options m_options;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QNetworkAccessManager> m_network;
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
    QSslCertificate m_certificate;
    QString m_certificatePath;
    QString m_error;
};
