#include "await_task.h"
#include "profile_secret_cases.h"
#include "profiles/secret_store.h"

#include <QTest>

using namespace std::chrono_literals;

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
        KeychainSecretStore store(QStringLiteral("brv-test"), 8s);
        const QString key = QStringLiteral("profile-1-password");
        const bool present = mode() == QLatin1String("present");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(awaitTask(store.write(key, QStringLiteral("s3cret w1fi"))), present);
        QCOMPARE(awaitTask(store.read(key)), present ? std::optional(QStringLiteral("s3cret w1fi")) : std::nullopt);
        if (present)
            QVERIFY(awaitTask(store.remove(key)));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
        // An absent or refusing store answers at once; nothing waits for the time limit.
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    // The keys that the profile boxes make, through the desktop's own store.
    void profilePasswordsKeepToTheirBox()
    {
        if (mode() != QLatin1String("present"))
            QSKIP("needs a store that keeps passwords");
        KeychainSecretStore store(QStringLiteral("brv-test"), 8s);
        profile_secret_cases::twoBoxesSameNumber(store);
        if (QTest::currentTestFailed())
            return;
        profile_secret_cases::olderKeys(store);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secret_store.moc"
