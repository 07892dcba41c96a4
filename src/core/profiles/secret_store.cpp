#include "secret_store.h"

#include "util/stdout_line.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

// Runs a job to its end or the time limit; true when it finished without an error. A job
// that outlives the limit deletes itself when it ends.
template <typename J> QCoro::Task<bool> finish(J *job, std::chrono::milliseconds limit, QString *text = nullptr)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (!done) {
        printLine(QStringLiteral("Secret store: no answer"));
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    job->deleteLater();
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        printLine(QStringLiteral("Secret store: ") + job->errorString());
    if (job->error() != QKeychain::NoError)
        co_return false;
    if constexpr (std::is_same_v<J, QKeychain::ReadPasswordJob>) {
        if (text)
            *text = job->textData();
    }
    co_return true;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds limit)
    : m_service(std::move(service)), m_limit(limit)
{
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    co_return co_await finish(job, m_limit);
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QString text;
    if (!co_await finish(job, m_limit, &text))
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_return co_await finish(job, m_limit);
}

QCoro::Task<bool> MemorySecretStore::write(QString key, QString secret)
{
    m_secrets.insert(key, secret);
    co_return true;
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> MemorySecretStore::remove(QString key)
{
    co_return m_secrets.remove(key) > 0;
}
