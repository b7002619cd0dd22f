/*
 * Turns keychain jobs, which answer later, into calls that return a result. read(), write() and
 * remove() each build a job on the heap and pass it to run(), which starts it, waits in a local
 * event loop bounded by a timer, and arranges its deletion. Events other than user input are still
 * handled during the wait, so other code on the caller's thread may run before the call returns.
 */
#include "app/keychaincredentialstore.h"

#include "app/applog.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

KeychainCredentialStore::KeychainCredentialStore(const QString &serviceName, int timeoutMs)
    : m_serviceName(serviceName), m_timeoutMs(timeoutMs)
{
}

CredentialStore::Result KeychainCredentialStore::read(const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(m_serviceName);
    job->setKey(account);
    return run(job, true);
}

CredentialStore::Result KeychainCredentialStore::write(const QString &account, const std::string &secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(account);
    // Binary data keeps the bytes of the secret as they are, with no text conversion.
    job->setBinaryData(QByteArray::fromStdString(secret));
    return run(job, false);
}

CredentialStore::Result KeychainCredentialStore::remove(const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(m_serviceName);
    job->setKey(account);
    return run(job, false);
}

CredentialStore::Result KeychainCredentialStore::run(QKeychain::Job *job, bool wantSecret)
{
    job->setInsecureFallback(false);
    // The job must outlive its finished signal, because the end of run() still decides how it is
    // freed.
    job->setAutoDelete(false);

    Result result;
    bool finished = false;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object: a job finishing after we gave up
    // never touches this stack frame.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        finished = true;
        switch (done->error()) {
        case QKeychain::NoError:
            result.status = Status::Ok;
            // The cast holds only because read() alone passes true, and it passes a
            // ReadPasswordJob.
            if (wantSecret)
                result.secret = static_cast<QKeychain::ReadPasswordJob *>(done)->binaryData().toStdString();
            break;
        case QKeychain::EntryNotFound:
            result.status = Status::NotFound;
            break;
        default:
            result.status = Status::Error;
            result.errorText = done->errorString();
            break;
        }
        loop.quit();
    });

    QPointer<QKeychain::Job> guard(job);
    job->start();
    // A job that finished inside start() has already called quit(), which has no effect on a loop
    // not yet running; entering the loop now would wait out the whole timeout.
    if (!finished) {
        timeout.start(m_timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (!finished) {
        result.status = Status::Error;
        result.errorText = QStringLiteral("The keychain did not answer within %1 ms").arg(m_timeoutMs);
        // Let the job clean up after itself whenever it does finish.
        if (guard)
            guard->setAutoDelete(true);
        qCWarning(lcApp) << "Keychain job timed out for service" << m_serviceName;
    } else if (guard) {
        guard->deleteLater();
    }
    return result;
}
