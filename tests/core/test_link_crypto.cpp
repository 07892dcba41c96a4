/*
 * Checks the encryption of link bodies from both ends: text goes through encryptBody, and the
 * result is read back by decryptBody and also by opensslDecrypt, so that a mistake made alike in
 * both directions still shows. A body holding invalid UTF-8, which a QString could not supply, is
 * made with the openssl program, which has to be on the path. The nonce tests check the shape,
 * uniqueness and digit spread of buildKey, and that a nonce reaches the first encrypted block.
 */
#include "net/link_crypto.h"
#include "test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestLinkCrypto : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void paddingAndIndependentDecryption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("encryptedLength");
        // The length is the next multiple of 16 strictly above the UTF-8 byte count: 15 bytes take
        // one NUL and give 16, while 16 bytes take a whole block of NULs and give 32.
        QTest::newRow("15 bytes") << QString(15, u'a') << 16;
        QTest::newRow("16 bytes") << QString(16, u'a') << 32;
        QTest::newRow("17 bytes") << QString(17, u'a') << 32;
        QTest::newRow("empty") << QString() << 16;
        // 14 characters, 16 bytes of UTF-8: padded by byte length, so a whole extra block.
        QTest::newRow("non-ASCII") << QStringLiteral("Caf\u00e9 \u00e0 l'\u00e9t\u00e9!") << 32;
        // Three characters of three UTF-8 bytes each make 9 bytes, padded with 7 NULs.
        QTest::newRow("CJK") << QStringLiteral("\u529e\u516c\u5ba4") << 16;
    }
    void paddingAndIndependentDecryption()
    {
        QFETCH(QString, text);
        QFETCH(int, encryptedLength);
        const QByteArray body = encryptBody(text, testSecret());
        QCOMPARE(body.size(), encryptedLength);
        const QByteArray plain = opensslDecrypt(body, testSecret());
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(plain.left(utf8.size()), utf8);
        QCOMPARE(plain.mid(utf8.size()), QByteArray(encryptedLength - utf8.size(), '\0'));
        QCOMPARE(decryptBody(body, testSecret()), text);
    }

    void decryptRules()
    {
        const LinkSecret s = testSecret();
        QCOMPARE(decryptBody(encryptBody(QString(), s), s), QString()); // 16 NUL bytes give the empty text
        QCOMPARE(decryptBody(QByteArray(), s), QString());
        // NULs between JSON characters are removed wherever they stand.
        const QString withNuls = QStringLiteral("{\"a\":") + QChar(u'\0') + QStringLiteral("1}") + QChar(u'\0');
        QCOMPARE(decryptBody(encryptBody(withNuls, s), s), QStringLiteral("{\"a\":1}"));
    }

    void invalidUtf8BecomesReplacementCharacter()
    {
        const LinkSecret s = testSecret();
        // Encrypt raw bytes with openssl's command line so that they need not be valid UTF-8.
        QProcess p;
        p.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-nopad"),
                                            QStringLiteral("-K"), hex(s.key), QStringLiteral("-iv"), hex(s.iv)});
        QVERIFY(p.waitForStarted());
        // The literal is split after the 0xff byte because a hex escape takes in every hex digit
        // that follows, and the b would be read as part of it.
        p.write(QByteArray("{\"n\":\"a\xff") + "b\"}" + QByteArray(7, '\0'));
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished());
        const QByteArray body = p.readAllStandardOutput();
        QCOMPARE(body.size(), 16);
        QCOMPARE(decryptBody(body, s), QStringLiteral("{\"n\":\"a\uFFFDb\"}"));
    }

    void wholeBlocksOnly()
    {
        for (int size : {1, 15, 17, 31}) {
            try {
                decryptBody(QByteArray(size, 'x'), testSecret());
                QFAIL("a partial block was accepted");
            } catch (const Failure &f) {
                QCOMPARE(f.kind(), Failure::Kind::Decrypt);
                QVERIFY(f.description().contains(QString::number(size)));
            }
        }
    }

    void nonces()
    {
        static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}$"));
        QSet<QString> seen;
        // One count per hex digit. Chance moves a count by about 61 around 4000, so the bounds
        // 3500 and 4500 lie some eight deviations out.
        int counts[16] = {};
        for (int i = 0; i < 2000; ++i) {
            const QString k = buildKey();
            QVERIFY2(shape.match(k).hasMatch(), qPrintable(k));
            seen.insert(k);
            // The shape check above keeps indexOf within 0 to 15; another character would give -1
            // and write outside counts.
            for (QChar c : k)
                ++counts[QStringLiteral("0123456789abcdef").indexOf(c)];
        }
        QCOMPARE(seen.size(), 2000);
        // 64000 digits: each of the 16 should come up about 4000 times.
        for (int c : counts)
            QVERIFY2(c > 3500 && c < 4500, qPrintable(QString::number(c)));
    }

    void nonceChangesTheFirstBlock()
    {
        // The text before the nonce is 9 bytes, so the first 16 hold 7 of its digits. Both texts
        // are encrypted under the same key and IV, where equal first blocks would give equal
        // output.
        const QString a = QStringLiteral("{\"key\": \"") + buildKey() + QStringLiteral("\", \"set\": {\"autotest\": 1}}");
        const QString b = QStringLiteral("{\"key\": \"") + buildKey() + QStringLiteral("\", \"set\": {\"autotest\": 1}}");
        QVERIFY(encryptBody(a, testSecret()).left(16) != encryptBody(b, testSecret()).left(16));
    }
};

QTEST_GUILESS_MAIN(TestLinkCrypto)
#include "test_link_crypto.moc"
