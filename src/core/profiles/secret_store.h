#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

// Where the passwords of profiles live: the system's secret store. Every operation ends:
// a store that is absent, refuses or does not answer in time gives false or none, and the
// caller carries on without the password.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// The desktop's secret store through QtKeychain (the Secret Service on Linux), under the
// service name `service`. Never falls back to a file in clear.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service, std::chrono::milliseconds limit = std::chrono::seconds(10));
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_limit;
};

// Passwords held in memory for as long as the object lives: the demo's, which must never
// reach the desktop's store. Every operation ends at once.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> remove(QString key) override;
    void clear() { m_secrets.clear(); }
    qsizetype size() const { return m_secrets.size(); }

private:
    QHash<QString, QString> m_secrets;
};
