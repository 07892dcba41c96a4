/*
 * Runs password operations against the desktop's keyring or a hash in memory, both ending in a
 * SecretAnswer. For the keyring, run() starts a SecretJob in the backend and waits a limited time
 * for it, then registers with the prompt and waits for the job's answer or the prompt's cancel,
 * whichever comes first. An answered job is read and deleted by run(); one given up passes to
 * abandon(), which deletes it when it answers. The waits rest on Qt signals, so they need a
 * running event loop.
 */
#include "secret_store.h"

#include "util/stdout_line.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

SecretPrompt::Wait::Wait(SecretPrompt &prompt) : m_prompt(prompt)
{
    // Waits may overlap: with two of them the count goes 1, 2, 1, 0, and the signal is sent only
    // at the first and last step.
    if (++m_prompt.m_waits == 1)
        Q_EMIT m_prompt.askingChanged();
}

SecretPrompt::Wait::~Wait()
{
    if (--m_prompt.m_waits == 0)
        Q_EMIT m_prompt.askingChanged();
}

void SecretJob::finish(SecretAnswer answer)
{
    // The first answer wins. It is stored before the signal goes out, so a slot already finds
    // isAnswered() true.
    if (m_answered)
        return;
    m_answer = std::move(answer);
    m_answered = true;
    Q_EMIT answered();
}

namespace {

class KeychainBackend : public SecretBackend
{
public:
    explicit KeychainBackend(QString service) : m_service(std::move(service)) {}

    SecretJob *start(Op op, const QString &key, const QString &secret) override
    {
        // The keychain job is created as a child of this object, so deleting the SecretJob deletes
        // both.
        auto *out = new SecretJob;
        QKeychain::Job *job = nullptr;
        switch (op) {
        case Op::Write: {
            auto *write = new QKeychain::WritePasswordJob(m_service, out);
            write->setTextData(secret);
            job = write;
            break;
        }
        case Op::Read:
            job = new QKeychain::ReadPasswordJob(m_service, out);
            break;
        case Op::Remove:
            job = new QKeychain::DeletePasswordJob(m_service, out);
            break;
        }
        job->setKey(key);
        job->setAutoDelete(false); // the SecretJob owns it
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, out, [out, op](QKeychain::Job *done) {
            if (done->error() == QKeychain::NoError) {
                // Only a read job has text to give, so the cast depends on op; a write or removal
                // answers with empty text.
                out->finish(SecretAnswer::done(
                    op == Op::Read ? static_cast<QKeychain::ReadPasswordJob *>(done)->textData() : QString()));
            } else if (done->error() == QKeychain::EntryNotFound) {
                out->finish(SecretAnswer::notFound());
            } else {
                out->finish(SecretAnswer::failed(done->errorString()));
            }
        });
        // Started only after the connection is made, so its end cannot be missed.
        job->start();
        return out;
    }

private:
    QString m_service;
};

// Ends a wait on whichever comes first.
class Either : public QObject
{
    Q_OBJECT

public:
    // An await listens to one signal of one object, so the job's answer and the user's cancel are
    // both led here.
    void end() { Q_EMIT ended(); }

Q_SIGNALS:
    void ended();
};

// A job the user stopped waiting for: deleted once it answers, and a write it carried out
// after all is removed again.
void abandon(std::shared_ptr<SecretBackend> backend, SecretBackend::Op op, QString key, SecretJob *job)
{
    // The captured shared pointer keeps the backend alive until the job answers, even if the store
    // that started it is gone.
    const auto settle = [backend, op, key, job] {
        job->deleteLater();
        if (op != SecretBackend::Op::Write || !job->answer().ok())
            return;
        SecretJob *undo = backend->start(SecretBackend::Op::Remove, key, {});
        if (undo->isAnswered())
            undo->deleteLater();
        else
            QObject::connect(undo, &SecretJob::answered, undo, &QObject::deleteLater);
    };
    // A job signals its answer once, so a connection made after that would never fire; an answered
    // job is settled directly.
    if (job->isAnswered())
        settle();
    else
        QObject::connect(job, &SecretJob::answered, job, settle);
}

} // namespace

std::shared_ptr<SecretBackend> keychainBackend(QString service)
{
    return std::make_shared<KeychainBackend>(std::move(service));
}

KeychainSecretStore::KeychainSecretStore(std::shared_ptr<SecretBackend> backend, SecretPrompt &prompt,
                                         std::chrono::milliseconds promptAfter)
    : m_backend(std::move(backend)), m_prompt(prompt), m_promptAfter(promptAfter)
{
}

QCoro::Task<SecretAnswer> KeychainSecretStore::run(SecretBackend::Op op, QString key, QString secret)
{
    const std::shared_ptr<SecretBackend> backend = m_backend; // outlives this store if need be
    // After the first await only locals are used, not members, since the store may be destroyed by
    // then. The prompt is held by reference and has to outlive the operation.
    SecretPrompt &prompt = m_prompt;
    SecretJob *job = backend->start(op, key, secret);
    // Awaiting a job that has already answered would sit out the whole time limit, as its signal
    // does not come again.
    if (!job->isAnswered())
        co_await qCoro(job, &SecretJob::answered, m_promptAfter);
    if (!job->isAnswered()) {
        // No answer yet: the store's window asks the user. No time limit from here on; a
        // store that fails still ends the job with its error.
        Either either;
        // Both connections below have `either` as receiver, so they end with this block and cannot
        // reach the locals afterwards.
        bool cancelled = false;
        QObject::connect(job, &SecretJob::answered, &either, &Either::end);
        QObject::connect(&prompt, &SecretPrompt::cancelled, &either, [&] {
            cancelled = true;
            either.end();
        });
        {
            SecretPrompt::Wait asking(prompt); // the screens may cancel as soon as they hear of it
            // A cancel sent while the line above announced the wait has already ended `either`,
            // and awaiting it now would miss that signal.
            if (!cancelled && !job->isAnswered())
                co_await qCoro(&either, &Either::ended);
        }
        // The job is asked, not `cancelled`: an answer that arrived along with the cancel is still
        // used. The inner block has closed by now, so this wait no longer counts as asking.
        if (!job->isAnswered()) {
            printLine(QStringLiteral("Secret store: the wait for the keyring was cancelled"));
            abandon(backend, op, key, job);
            co_return SecretAnswer::cancel();
        }
    }
    // Copied, because answer() refers into the job. The job goes by deleteLater, as this may be
    // running from inside its own signal.
    SecretAnswer answer = job->answer();
    job->deleteLater();
    if (answer.kind == SecretAnswer::Kind::Failed)
        printLine(QStringLiteral("Secret store: ") + answer.error);
    co_return answer;
}

QCoro::Task<SecretAnswer> KeychainSecretStore::write(QString key, QString secret)
{
    // Not a coroutine itself: it passes on run()'s task, whose frame owns the key and the secret.
    return run(SecretBackend::Op::Write, std::move(key), std::move(secret));
}

QCoro::Task<SecretAnswer> KeychainSecretStore::read(QString key)
{
    return run(SecretBackend::Op::Read, std::move(key), {});
}

QCoro::Task<SecretAnswer> KeychainSecretStore::remove(QString key)
{
    return run(SecretBackend::Op::Remove, std::move(key), {});
}

QCoro::Task<SecretAnswer> MemorySecretStore::write(QString key, QString secret)
{
    // Replaces an earlier secret under the same key.
    m_secrets.insert(key, secret);
    co_return SecretAnswer::done();
}

QCoro::Task<SecretAnswer> MemorySecretStore::read(QString key)
{
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.cend())
        co_return SecretAnswer::notFound();
    co_return SecretAnswer::done(*it);
}

QCoro::Task<SecretAnswer> MemorySecretStore::remove(QString key)
{
    co_return m_secrets.remove(key) > 0 ? SecretAnswer::done() : SecretAnswer::notFound();
}

#include "secret_store.moc"
