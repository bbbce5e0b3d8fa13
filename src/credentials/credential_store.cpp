/*
 * Reads and writes the remembered password through QtKeychain jobs, in a blocking and a posted
 * form. The base class builds its posted calls on the blocking ones, so a store that only
 * implements those still answers at a later turn of the event loop. The keychain class replaces
 * them with jobs that report through their finished signal, and its blocking calls share one
 * helper that spins a local event loop up to a time-out. Failures leave the blocking calls as
 * CredentialStoreError and the posted ones as text.
 */
#include "credentials/credential_store.h"

#ifdef QUORVEL_SECRET_SERVICE
#include "credentials/secret_service.h"
#endif

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace credentials {
namespace {

// Runs the job to its end or until the time-out. A job that has not finished by then is left to
// delete itself when it does, since its D-Bus reply may still arrive.
bool run_job(std::unique_ptr<QKeychain::Job>& job, std::chrono::milliseconds timeout) {
    // The unique_ptr owns the job during the wait, so the job must not also delete itself: the
    // caller still reads its error and text afterwards.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QEventLoop wait;
    // With wait as the receiver, the connection ends when this function returns, so a late finish
    // cannot touch the locals captured here by reference.
    QObject::connect(job.get(), &QKeychain::Job::finished, &wait, [&] {
        finished = true;
        wait.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    job->start();
    timer.start(timeout);
    // A job may finish inside start(), and a quit() before exec() has no effect; without this test
    // the loop would then run until the timer fires. Keys and clicks are held back while it runs.
    if (!finished)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // Ownership passes to the job itself and the caller's pointer becomes null, so after a
        // false return the caller must not touch it.
        job->setAutoDelete(true);
        job.release();
    }
    return finished;
}

std::string describe(const QKeychain::Job& job) {
    return "error " + std::to_string(int(job.error())) + ": " + job.errorString().toStdString();
}

} // namespace

void CredentialStore::readPasswordLater(const QString& loginId, QObject* context,
                                        std::function<void(PasswordAnswer)> done) {
    // Only CredentialStoreError becomes an answer; another exception leaves through this call and
    // done does not run.
    PasswordAnswer answer;
    try {
        answer.password = readPassword(loginId);
    } catch (const CredentialStoreError& e) {
        answer.error = QString::fromStdString(e.what());
    }
    QTimer::singleShot(0, context, [done = std::move(done), answer] { done(answer); });
}

void CredentialStore::writePasswordLater(const QString& loginId, const QString& password, QObject* context,
                                         std::function<void(QString)> done) {
    QString error;
    try {
        writePassword(loginId, password);
    } catch (const CredentialStoreError& e) {
        error = QString::fromStdString(e.what());
    }
    QTimer::singleShot(0, context, [done = std::move(done), error] { done(error); });
}

void CredentialStore::checkLater(QObject* context, std::function<void(StoreCheck)> done) {
    QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
}

KeychainStore::KeychainStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout) {}

std::optional<QString> KeychainStore::readPassword(const QString& loginId) {
    auto owned = std::make_unique<QKeychain::ReadPasswordJob>(QString::fromLatin1(kService));
    owned->setKey(loginId);
    // run_job takes a pointer to the base type by reference, hence the move; the cast back below
    // is valid because the job was made here as a ReadPasswordJob.
    std::unique_ptr<QKeychain::Job> job = std::move(owned);
    if (!run_job(job, m_timeout))
        throw CredentialStoreError("the credential store did not answer in time");
    auto& read = static_cast<QKeychain::ReadPasswordJob&>(*job);
    // Must come before the general error test, or a login with nothing stored would throw instead
    // of giving nullopt.
    if (read.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (read.error() != QKeychain::NoError)
        throw CredentialStoreError(describe(read));
    return read.textData();
}

void KeychainStore::readPasswordLater(const QString& loginId, QObject* context,
                                      std::function<void(PasswordAnswer)> done) {
    // Nothing here owns the job: it deletes itself after finishing. m_timeout plays no part, and
    // if context goes first the handler is dropped while the job runs on.
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(loginId);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* ended) {
                         auto& read = static_cast<QKeychain::ReadPasswordJob&>(*ended);
                         PasswordAnswer answer;
                         // A missing entry matches neither branch, so password and error both stay
                         // empty, which callers read as nothing stored.
                         if (read.error() == QKeychain::NoError)
                             answer.password = read.textData();
                         else if (read.error() != QKeychain::EntryNotFound)
                             answer.error = QString::fromStdString(describe(read));
                         done(answer);
                     });
    job->start();
}

void KeychainStore::writePasswordLater(const QString& loginId, const QString& password, QObject* context,
                                       std::function<void(QString)> done) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(loginId);
    job->setTextData(password);
    QObject::connect(
        job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job* ended) {
            // describe() starts with "error ", so a failure can't be mistaken for the empty text
            // that means stored.
            done(ended->error() == QKeychain::NoError ? QString() : QString::fromStdString(describe(*ended)));
        });
    job->start();
}

void KeychainStore::checkLater(QObject* context, std::function<void(StoreCheck)> done) {
#ifdef QUORVEL_SECRET_SERVICE
    check_secret_service(context, std::move(done));
#else
    // Elsewhere the store is the system's own (the Windows credential store), open with the session.
    CredentialStore::checkLater(context, std::move(done));
#endif
}

void KeychainStore::writePassword(const QString& loginId, const QString& password) {
    auto owned = std::make_unique<QKeychain::WritePasswordJob>(QString::fromLatin1(kService));
    owned->setKey(loginId);
    owned->setTextData(password);
    std::unique_ptr<QKeychain::Job> job = std::move(owned);
    // After a time-out the job is still running and may yet store the password, so this exception
    // does not prove that the old entry is unchanged.
    if (!run_job(job, m_timeout))
        throw CredentialStoreError("the credential store did not answer in time");
    if (job->error() != QKeychain::NoError)
        throw CredentialStoreError(describe(*job));
}

} // namespace credentials
