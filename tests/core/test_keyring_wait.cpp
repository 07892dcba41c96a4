#include "await_task.h"
#include "fake_keyring.h"
#include "profiles/profile_secrets.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The wait after which no answer counts as the keyring asking the user, shortened for the
// test; the user's answer then comes many times later, as a person at the keyring's window
// does (the store once gave up after a fixed 10 s limit).
constexpr auto kPromptAfter = 100ms;
constexpr auto kLongPrompt = 1500ms;

} // namespace

class TestKeyringWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A profile's two passwords kept through the desktop's store, however its keyring answers.
    void keepingPasswords_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<int>("userAnswersAfter"); // ms; -1: never
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("asked");
        const QStringList both{QStringLiteral("mqttPassword"), QStringLiteral("password")};
        QTest::newRow("answers at once") << false << false << -1 << false << int(SecretAnswer::Kind::Done) << both
                                         << false;
        QTest::newRow("answers after a long prompt")
            << true << false << int(kLongPrompt.count()) << false << int(SecretAnswer::Kind::Done) << both << true;
        QTest::newRow("fails") << false << true << -1 << false << int(SecretAnswer::Kind::Failed) << QStringList()
                               << false;
        QTest::newRow("user cancels") << true << false << -1 << true << int(SecretAnswer::Kind::Cancelled)
                                      << QStringList() << true;
    }
    void keepingPasswords()
    {
        QFETCH(bool, locked);
        QFETCH(bool, refuses);
        QFETCH(int, userAnswersAfter);
        QFETCH(bool, cancel);
        QFETCH(int, kind);
        QFETCH(QStringList, kept);
        QFETCH(bool, asked);

        QTemporaryDir dir;
        BoxStore box(dir.path());
        ProfileStore profiles(box);
        profiles::Profile p;
        p.name = QStringLiteral("Level 2");
        const uint32_t id = profiles.add(p);

        auto keyring = std::make_shared<FakeKeyring>();
        keyring->locked = locked;
        keyring->refuses = refuses;
        if (userAnswersAfter >= 0)
            keyring->userAnswersAfter = std::chrono::milliseconds(userAnswersAfter);
        SecretPrompt prompt;
        KeychainSecretStore store(keyring, prompt, kPromptAfter);
        QList<bool> askingSeen;
        connect(&prompt, &SecretPrompt::askingChanged, this, [&] {
            askingSeen << prompt.asking();
            if (cancel && prompt.asking())
                QTimer::singleShot(50, &prompt, &SecretPrompt::cancel); // the user presses Cancel
        });

        QElapsedTimer clock;
        clock.start();
        const QVariantMap passwords{{"password", QStringLiteral("wifi-secret")},
                                    {"mqttPassword", QStringLiteral("broker-secret")}};
        const profiles::Kept result = awaitTask(profiles::keepPasswords(profiles, store, id, passwords));

        QCOMPARE(result.fields, kept);
        QCOMPARE(result.cancelled, kind == int(SecretAnswer::Kind::Cancelled));
        // A store that fails says why; the others have nothing to say.
        QCOMPARE(!result.error.isEmpty(), kind == int(SecretAnswer::Kind::Failed));
        // The screens were told while the keyring asked, and told again when it stopped.
        QCOMPARE(askingSeen, (asked ? QList<bool>{true, false} : QList<bool>{}));
        QVERIFY(!prompt.asking());
        if (userAnswersAfter >= 0) // waited for the user, however long, with no limit of its own
            QVERIFY2(clock.elapsed() >= userAnswersAfter, qPrintable(QString::number(clock.elapsed())));

        if (cancel) {
            // Stopped at the first password: the second was never asked for.
            QCOMPARE(keyring->started, 1);
            // The user unlocks the keyring later, in the window it left open: the write that
            // nobody waits for any more is carried out, then removed again.
            keyring->unlock();
            QTRY_COMPARE(keyring->started, 2);
        }
        QTRY_COMPARE(keyring->secrets.size(), kept.size());
        for (const QString &field : kept)
            QCOMPARE(keyring->secrets.value(profiles.secretKey(id, field)), passwords.value(field).toString());
    }

    // Reading back: cancelling leaves every password out and reads no further; a locked
    // keyring that the user unlocks gives them all.
    void readingPasswords_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("user unlocks") << false;
        QTest::newRow("user cancels") << true;
    }
    void readingPasswords()
    {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        BoxStore box(dir.path());
        ProfileStore profiles(box);
        const uint32_t id = profiles.add(profiles::Profile{});
        auto keyring = std::make_shared<FakeKeyring>();
        const QStringList fields{QStringLiteral("mqttPassword"), QStringLiteral("password")};
        for (const QString &field : fields)
            keyring->secrets.insert(profiles.secretKey(id, field), field + QStringLiteral("-secret"));
        keyring->locked = true;
        if (!cancel)
            keyring->userAnswersAfter = kLongPrompt;
        SecretPrompt prompt;
        KeychainSecretStore store(keyring, prompt, kPromptAfter);
        if (cancel) {
            connect(&prompt, &SecretPrompt::askingChanged, &prompt, [&prompt] {
                if (prompt.asking())
                    prompt.cancel();
            });
        }
        const profiles::Read read = awaitTask(profiles::readPasswords(profiles, store, id, fields));
        QCOMPARE(read.cancelled, cancel);
        QCOMPARE(read.passwords.size(), cancel ? 0 : 2);
        QCOMPARE(keyring->started, cancel ? 1 : 2);
        // Forgetting them stops the same way: no second removal is asked for.
        if (cancel) {
            keyring->locked = true;
            keyring->started = 0;
            QVERIFY(!awaitTask(profiles::forgetPasswords(profiles, store, id, fields)));
            QCOMPARE(keyring->started, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyringWait)
#include "test_keyring_wait.moc"
