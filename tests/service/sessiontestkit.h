#pragma once

#include "devservicefixture.h"
#include "manualclock.h"
#include "service/servicestate.h"
#include "service/sessionmanager.h"
#include "testaudio.h"
#include "service/tokenmanager.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Shared set-up of the session worker tests: one development service per
// test program (HTTPS with the fixture certificate), a token manager, a
// fresh folder per test with generated audio and an "out" folder.
class SessionTestKit final
{
public:
    // Generous: CI machines are slow, and a hang shows as a failure, not a stall.
    static constexpr int waitMs = 20000;

    SessionTestKit()
        : service([] {
            DevServiceFixture::Options options;
            options.https = true;
            // A job is still running at the first poll, and done soon after.
            options.jobSeconds = 0.05;
            return options;
        }())
    {
    }

    bool start()
    {
        if (!service.start()) {
            qWarning() << service.errorString();
            return false;
        }
        tokens = std::make_unique<tokenManager>();
        return WebAPI::initTls(service.certificatePath());
    }

    bool init()
    {
        tokens->setHost(service.httpsUrl().toStdString());
        dir = std::make_unique<QTemporaryDir>();
        return service.reset() && service.setCredit(QStringLiteral("test@brivasto.test"), 1000)
               && QDir(dir->path()).mkdir(QStringLiteral("out"));
    }

    void cleanup() { tokens->clearToken(); }

    // Retries as the client makes them, only shorter: three attempts with
    // pauses of 50, 100 and 200 ms.
    static RetryPolicy fastRetries()
    {
        RetryPolicy policy;
        policy.baseDelayMs = 50;
        policy.maxDelayMs = 200;
        policy.minAttempts = 3;
        policy.minRetryMs = 0;
        return policy;
    }

    // The no-progress limit of the workers' requests, on the kit's clock:
    // while WAIT_STATE moves it on, half a second of real silence.
    static constexpr int transferLimitMs = 5000;

    // The worker's pauses and request limits run on the kit's clock, which
    // stands still until the test moves it on (WAIT_STATE does, while it
    // waits).
    std::unique_ptr<SessionManager> startWorker(int transferTimeoutMs = transferLimitMs,
                                                RetryPolicy policy = fastRetries())
    {
        policy.clock = clock;
        auto worker = std::make_unique<SessionManager>();
        worker->setTransferTimeout(transferTimeoutMs);
        worker->setRetryPolicy(policy);
        worker->startThread(true);
        return worker;
    }

    int jobCount() { return service.state().value(QStringLiteral("jobs")).toArray().size(); }

    bool signIn()
    {
        std::string error;
        const bool ok = tokens->login("test@brivasto.test", "secret", error);
        if (!ok)
            qWarning() << "login failed:" << error.c_str();
        return ok;
    }

    QString input(const QString &name, double seconds = 2.0)
    {
        const QString path = dir->filePath(name);
        return testaudio::writeWav(path, seconds) ? path : QString();
    }
    QString output(const QString &name) const { return dir->filePath(QStringLiteral("out/") + name); }
    // Everything in the out folder, hidden temporary files included.
    QStringList outputs() const
    {
        return QDir(dir->filePath(QStringLiteral("out")))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // One per test program, so that WAIT_STATE finds it.
    static inline const std::shared_ptr<ManualClock> clock = ManualClock::make();
    DevServiceFixture service;
    std::unique_ptr<tokenManager> tokens;
    std::unique_ptr<QTemporaryDir> dir;
};

inline qint32 stateOf(SessionManager &worker)
{
    qint32 state = -1;
    worker.getState(state);
    return state;
}

inline QString textOf(SessionManager &worker)
{
    std::string text;
    worker.stateText(text);
    return QString::fromStdString(text);
}

// Waits until the worker is in the state, the kit's clock running on
// meanwhile (50 ms per 5 ms of real time), so that the worker's pauses
// pass at once while its requests keep real time.
#define WAIT_STATE(worker, expected)                                                                        \
    do {                                                                                                    \
        SessionTestKit::clock->advanceUntil([&] { return stateOf(worker) == qint32(expected); }, 50, 5,    \
                                            SessionTestKit::waitMs);                                        \
        QCOMPARE(stateOf(worker), qint32(expected));                                                        \
    } while (false)

// Waits until the condition holds, the kit's clock running on as in
// WAIT_STATE (a job's polls are on that clock too).
#define WAIT_UNTIL(condition)                                                                               \
    QVERIFY2(SessionTestKit::clock->advanceUntil([&] { return bool(condition); }, 50, 5, SessionTestKit::waitMs), \
             #condition)
