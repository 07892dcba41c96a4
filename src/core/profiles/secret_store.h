#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// How one operation on a secret store ended.
struct SecretAnswer {
    enum class Kind {
        Done,      // written, read or removed
        NotFound,  // nothing under the key
        Failed,    // the store is absent or refused; `error` holds its own words
        Cancelled, // the store was asking the user for its password, and the user stopped waiting
    };
    Kind kind = Kind::Failed;
    QString text;  // what a read found
    QString error; // why it failed, as the store said it

    bool ok() const { return kind == Kind::Done; }
    bool cancelled() const { return kind == Kind::Cancelled; }
    // What a read found; none for anything else.
    std::optional<QString> secret() const { return ok() ? std::optional(text) : std::nullopt; }

    static SecretAnswer done(QString text = {}) { return {Kind::Done, std::move(text), {}}; }
    static SecretAnswer notFound() { return {Kind::NotFound, {}, {}}; }
    static SecretAnswer failed(QString error) { return {Kind::Failed, {}, std::move(error)}; }
    static SecretAnswer cancel() { return {Kind::Cancelled, {}, {}}; }
};

// Where the passwords of profiles live: the system's secret store. Every operation ends:
// a store that is absent or refuses says so, and the caller carries on without the
// password; one that asks the user first waits for the answer or for Cancel.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<SecretAnswer> write(QString key, QString secret) = 0;
    virtual QCoro::Task<SecretAnswer> read(QString key) = 0;
    virtual QCoro::Task<SecretAnswer> remove(QString key) = 0;
};

// While a store waits on the user. The desktop's keyring, locked or not made yet, opens a
// window of its own that asks for its password, and answers nothing until that window is
// answered: the screens say so, and `cancel` ends every such wait (those operations end as
// Cancelled). The keyring's window is not the tool's; it stays until the user closes it.
class SecretPrompt : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool asking() const { return m_waits > 0; }
    void cancel() { Q_EMIT cancelled(); }

    // Held by an operation for as long as it waits on the user.
    class Wait
    {
    public:
        explicit Wait(SecretPrompt &prompt);
        ~Wait();
        Wait(const Wait &) = delete;
        Wait &operator=(const Wait &) = delete;

    private:
        SecretPrompt &m_prompt;
    };

Q_SIGNALS:
    void askingChanged();
    void cancelled();

private:
    int m_waits = 0;
};

// One operation as the secret store's library runs it: `answered` once, when the store
// answers, which may be long after (its window waits on the user) or never.
class SecretJob : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool isAnswered() const { return m_answered; }
    const SecretAnswer &answer() const { return m_answer; }
    void finish(SecretAnswer answer);

Q_SIGNALS:
    void answered();

private:
    SecretAnswer m_answer;
    bool m_answered = false;
};

// What runs the operations: QtKeychain on the desktop, a stand-in in tests.
class SecretBackend
{
public:
    enum class Op { Write, Read, Remove };
    virtual ~SecretBackend() = default;
    // Starts an operation; the job is the caller's, to delete once it has answered.
    virtual SecretJob *start(Op op, const QString &key, const QString &secret) = 0;
};

// The desktop's secret store through QtKeychain (the Secret Service on Linux), under the
// service name `service`. Never falls back to a file in clear.
std::shared_ptr<SecretBackend> keychainBackend(QString service);

// A store whose backend may ask the user: an answer later than `promptAfter` is taken for
// the store's own window asking for its password (an unlocked keyring answers within a few
// milliseconds; an absent or refusing one at once). From then on `prompt` is asking, and the
// operation waits, without a time limit, for the store's answer or the user's Cancel. A
// write the user cancelled that the store still carries out later is removed again: no
// profile refers to it.
class KeychainSecretStore : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds kPromptAfter{800};

    KeychainSecretStore(std::shared_ptr<SecretBackend> backend, SecretPrompt &prompt,
                        std::chrono::milliseconds promptAfter = kPromptAfter);
    QCoro::Task<SecretAnswer> write(QString key, QString secret) override;
    QCoro::Task<SecretAnswer> read(QString key) override;
    QCoro::Task<SecretAnswer> remove(QString key) override;

private:
    QCoro::Task<SecretAnswer> run(SecretBackend::Op op, QString key, QString secret);

    std::shared_ptr<SecretBackend> m_backend;
    SecretPrompt &m_prompt;
    std::chrono::milliseconds m_promptAfter;
};

// Passwords held in memory for as long as the object lives: the demo's, which must never
// reach the desktop's store. Every operation ends at once.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<SecretAnswer> write(QString key, QString secret) override;
    QCoro::Task<SecretAnswer> read(QString key) override;
    QCoro::Task<SecretAnswer> remove(QString key) override;
    void clear() { m_secrets.clear(); }
    qsizetype size() const { return m_secrets.size(); }

private:
    QHash<QString, QString> m_secrets;
};
