#pragma once

// A stand-in for the desktop's keyring behind KeychainSecretStore: secrets in memory, and a
// lock. While locked, every operation waits, as the real one does while its window asks the
// user for the keyring's password; the "user" answers after `userAnswersAfter`, or never
// (a test then cancels, or unlocks by hand). A refusing keyring fails every operation at once.

#include "profiles/secret_store.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

class FakeKeyring : public SecretBackend
{
public:
    bool locked = false;
    bool refuses = false;
    std::optional<std::chrono::milliseconds> userAnswersAfter; // none: the user never does
    QHash<QString, QString> secrets;
    int started = 0; // operations asked for

    FakeKeyring()
    {
        m_user.setSingleShot(true);
        m_user.setTimerType(Qt::PreciseTimer); // never earlier than the user is said to answer
        m_user.callOnTimeout([this] { unlock(); });
    }

    SecretJob *start(Op op, const QString &key, const QString &secret) override
    {
        ++started;
        auto *job = new SecretJob;
        if (!locked || refuses) {
            // Answered from the event loop, as the desktop's store answers.
            QTimer::singleShot(0, job, [this, job, op, key, secret] { job->finish(carryOut(op, key, secret)); });
            return job;
        }
        m_waiting.push_back({job, op, key, secret});
        if (userAnswersAfter && !m_user.isActive())
            m_user.start(*userAnswersAfter);
        return job;
    }

    // The user types the keyring's password: what waited is carried out.
    void unlock()
    {
        locked = false;
        for (const Waiting &w : std::exchange(m_waiting, {})) {
            if (w.job)
                w.job->finish(carryOut(w.op, w.key, w.secret));
        }
    }
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    struct Waiting {
        QPointer<SecretJob> job;
        Op op;
        QString key, secret;
    };

    SecretAnswer carryOut(Op op, const QString &key, const QString &secret)
    {
        if (refuses)
            return SecretAnswer::failed(QStringLiteral("the keyring refused"));
        switch (op) {
        case Op::Write:
            secrets.insert(key, secret);
            return SecretAnswer::done();
        case Op::Read:
            return secrets.contains(key) ? SecretAnswer::done(secrets.value(key)) : SecretAnswer::notFound();
        case Op::Remove:
            return secrets.remove(key) > 0 ? SecretAnswer::done() : SecretAnswer::notFound();
        }
        return SecretAnswer::failed(QStringLiteral("unknown operation"));
    }

    std::vector<Waiting> m_waiting;
    QTimer m_user;
};
