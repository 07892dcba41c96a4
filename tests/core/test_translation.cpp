#include "i18n/translation.h"
#include "test_support.h"

#include <QTest>

namespace {

const QString kFormat = QStringLiteral("/lib/pages/setup/mqtt_secondary_form/format/label");

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tablesHaveTheirKeys()
    {
        const auto &table = Messages::keys(QStringLiteral("https://support.example.invalid/manuals"));
        QCOMPARE(table.size(), size_t(3));
        const auto &en = table.at(QStringLiteral("en_US"));
        const auto &fr = table.at(QStringLiteral("fr_FR"));
        const auto &zh = table.at(QStringLiteral("zh_Hans"));
        // the 123 texts of the screens, our own four and the 29 of the connection checklist, demo and Wi-Fi list
        QCOMPARE(en.size(), 156);
        QCOMPARE(fr.size(), 150);
        QCOMPARE(zh.size(), 145);
        auto missing = [&](const QHash<QString, QString> &t) {
            QStringList out;
            for (auto it = en.cbegin(); it != en.cend(); ++it) {
                if (!t.contains(it.key()))
                    out << it.key();
            }
            out.sort();
            return out;
        };
        const QStringList frMissing{
            "/lib/pages/setup/mqtt_secondary_form/broker_server_cert/placeholder",
            "/lib/pages/setup/mqtt_secondary_form/format/label",
            "/lib/pages/setup/mqtt_secondary_form/format/option/1",
            "/lib/pages/setup/mqtt_secondary_form/format/option/2",
            "/lib/pages/setup/mqtt_secondary_form/topic_data/label",
            "/lib/pages/setup/mqtt_secondary_form/topic_info/label",
        };
        QCOMPARE(missing(fr), frMissing);
        QStringList zhMissing = frMissing + QStringList{
            "/lib/pages/setup/form/validation_error",
            "/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label",
            "/lib/pages/setup/mqtt_secondary_form/broker_password/label",
            "/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label",
            "/lib/pages/setup/mqtt_secondary_form/broker_username/label",
        };
        zhMissing.sort();
        QCOMPARE(missing(zh), zhMissing);
        // Only the placeholder texts carry "@", in every language.
        for (const auto &[id, texts] : table) {
            for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
                const bool placeholder = it.key() == QLatin1String("/common/warning/not_supported_please_upgrade")
                                         || it.key() == QLatin1String("/lib/pages/info/copied_to_cilpboard")
                                         || it.key() == QLatin1String("/lib/pages/setup/own_value")
                                         || it.key() == QLatin1String("/lib/main/doctor/advice/old_firmware");
                QVERIFY2(it.value().contains(u'@') == placeholder, qPrintable(id + u' ' + it.key()));
                QVERIFY2(!it.value().isEmpty(), qPrintable(id + u' ' + it.key()));
            }
        }
        QVERIFY(en.value(QStringLiteral("/views/home_components/loader/is_loading/please_check"))
                    .contains(QLatin1String("<span>https://support.example.invalid/manuals</span>")));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("locale"); // "" for none
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("fr") << "fr_FR" << "/common/start_test" << QStringLiteral("Démarrer le test");
        QTest::newRow("fr missing falls back to English") << "fr_FR" << kFormat << "Message Format";
        QTest::newRow("zh missing falls back") << "zh_Hans" << "/lib/pages/setup/form/validation_error"
                                               << "Please check your inputs.";
        QTest::newRow("zh") << "zh_Hans" << "/common/diagnostics" << QStringLiteral("网络诊断");
        QTest::newRow("unknown key") << "zh_Hans" << "/no/such/key" << "/no/such/key";
        QTest::newRow("unknown key in English") << "en_US" << "/no/such/key" << "/no/such/key";
        QTest::newRow("no locale") << "" << "/common/configure" << "/common/configure";
        QTest::newRow("unknown locale falls back") << "de_DE" << "/common/configure" << "Configure";
        QTest::newRow("stop") << "en_US" << "/common/stop" << "Cancel";
        QTest::newRow("cancel") << "en_US" << "/common/cancel" << "Cancel";
        QTest::newRow("quotes") << "en_US" << "/common/error/cant_connect"
                                << "Device not found. Connect to a Wi-Fi network that starts with \"Brisolet\". When you "
                                   "have connected, press Configure.";
        QTest::newRow("typographic quotes") << "en_US" << "/lib/main/connect_to_device_ap"
                                            << QStringLiteral("To set up your device, open your network settings, and look "
                                                              "for a Wi-Fi network that starts with “Brisolet”. When you "
                                                              "have connected, press Configure.");
        QTest::newRow("keys are case-sensitive") << "en_US" << "/Common/configure" << "/Common/configure";
    }
    void lookup()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, text);
        Translator t(Messages::keys());
        if (!locale.isEmpty())
            t.setLocale(Locale{locale.section(u'_', 0, 0), locale.section(u'_', 1)});
        t.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        QCOMPARE(t.translate(key), text);
    }

    void placeholders()
    {
        Translator t(Messages::keys());
        t.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        t.setLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        QCOMPARE(t.translateWith(QStringLiteral("/common/warning/not_supported_please_upgrade"), {{"fwv", "2.0.6"}}),
                 QStringLiteral("Not supported on the version 2.0.6. Please upgrade your firmware."));
        QCOMPARE(t.translateWith(QStringLiteral("/lib/pages/info/copied_to_cilpboard"), {{"label", "UDID"}}),
                 QStringLiteral("\"UDID\" copied to the clipboard."));
        t.setLocale(Locale{QStringLiteral("fr"), QStringLiteral("FR")});
        QCOMPARE(t.translateWith(QStringLiteral("/lib/pages/info/copied_to_cilpboard"), {{"label", "UDID"}}),
                 QStringLiteral("“UDID\" copié dans le presse-papiers."));
        t.setLocale(Locale{QStringLiteral("zh"), QStringLiteral("Hans")});
        QCOMPARE(t.translateWith(QStringLiteral("/common/warning/not_supported_please_upgrade"), {{"fwv", "2.0.6"}}),
                 QStringLiteral("暂不支持当前固件版本2.0.6。请升级设备固件。"));
        // Substitution also applies to a key returned as it is.
        QCOMPARE(t.translateWith(QStringLiteral("/x/@fwv"), {{"fwv", "1"}}), QStringLiteral("/x/1"));
    }

    void badTableIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(Failure, Messages::parse("[1]", QStringLiteral("t")));
        QVERIFY_THROWS_EXCEPTION(Failure, Messages::parse(R"({"/a": 1})", QStringLiteral("t")));
        QCOMPARE(Messages::parse(R"({"/a": "b"})", QStringLiteral("t")).value(QStringLiteral("/a")), QStringLiteral("b"));
    }
};

QTEST_GUILESS_MAIN(TestTranslation)
#include "test_translation.moc"
