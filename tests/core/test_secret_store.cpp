#include "await_task.h"
#include "profile_secret_cases.h"
#include "profiles/secret_store.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// Run by secret_store_session.sh on a private bus; BRV_SECRET_STORE says what answers there.
class TestSecretStore : public QObject
{
    Q_OBJECT
    QString mode() const { return qEnvironmentVariable("BRV_SECRET_STORE"); }

private Q_SLOTS:
    void initTestCase()
    {
        if (mode().isEmpty())
            QSKIP("runs only on the private bus that secret_store_session.sh makes");
    }

    void operationsEndAsTheStoreAnswers()
    {
        SecretPrompt prompt;
        KeychainSecretStore store(keychainBackend(QStringLiteral("brv-test")), prompt);
        QSignalSpy asking(&prompt, &SecretPrompt::askingChanged);
        const QString key = QStringLiteral("profile-1-password");
        const bool present = mode() == QLatin1String("present");
        QElapsedTimer timer;
        timer.start();
        const SecretAnswer written = awaitTask(store.write(key, QStringLiteral("s3cret w1fi")));
        QCOMPARE(written.ok(), present);
        // A refusal says why, in the store's words.
        QCOMPARE(written.error.isEmpty(), present);
        QCOMPARE(awaitTask(store.read(key)).secret(),
                 present ? std::optional(QStringLiteral("s3cret w1fi")) : std::nullopt);
        if (present)
            QVERIFY(awaitTask(store.remove(key)).ok());
        const SecretAnswer gone = awaitTask(store.read(key));
        QCOMPARE(gone.secret(), std::optional<QString>());
        if (present)
            QCOMPARE(gone.kind, SecretAnswer::Kind::NotFound);
        // An absent, refusing or unlocked store answers at once: no operation was taken for
        // the keyring asking the user.
        QCOMPARE(asking.size(), 0);
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    // The keys that the profile boxes make, through the desktop's own store.
    void profilePasswordsKeepToTheirBox()
    {
        if (mode() != QLatin1String("present"))
            QSKIP("needs a store that keeps passwords");
        SecretPrompt prompt;
        KeychainSecretStore store(keychainBackend(QStringLiteral("brv-test")), prompt);
        profile_secret_cases::twoBoxesSameNumber(store);
        if (QTest::currentTestFailed())
            return;
        profile_secret_cases::olderKeys(store);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secret_store.moc"
