/*
 * Checks how firmware versions are compared and which monitor models offer which features from
 * which firmware on. Qt Test runs a slot once per row of its _data partner, and QFETCH reads the
 * columns by name, so a column's name and type must agree in both. Features are tested from two
 * sides: features() compares one monitor's whole set of answers, while featureTables() tests one
 * feature of one model right at its threshold. The slots share no state.
 */
#include "support/device_support.h"
#include "util/failure.h"

#include <QTest>

class TestDeviceSupport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void featureTables_data();
    void featureTables();

    void compareVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("atLeast");
        QTest::newRow("equal") << "1.0.25" << "1.0.25" << true;
        QTest::newRow("one below") << "1.0.24" << "1.0.25" << false;
        // The second part decides, 1 against 0, so the missing third part plays no role.
        QTest::newRow("short later") << "1.1" << "1.0.25" << true;
        // Parts compare as numbers: 10 is above 4, while as text "10" would sort before "4".
        QTest::newRow("two-digit part") << "2.1.10" << "2.1.4" << true;
        QTest::newRow("missing parts are zero") << "2.1" << "2.1.0.0" << true;
        QTest::newRow("fourth part decides") << "2.1.0.1" << "2.1.0.2" << false;
        QTest::newRow("major wins") << "3.0.0" << "2.9.999" << true;
        QTest::newRow("leading zeros") << "2.01.004" << "2.1.4" << true;
        QTest::newRow("parts above 999 still numeric") << "2.1.1000" << "2.1.999" << true;
    }
    void compareVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, minimum);
        QFETCH(bool, atLeast);
        // The leading :: is needed: inside the class the plain name finds this slot, which takes
        // no arguments.
        QCOMPARE(::compareVersion(version, minimum), atLeast);
    }

    void invalidVersionsFail_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("five parts") << "1.2.3.4.5";
        QTest::newRow("letter in part") << "2.1.4b";
        QTest::newRow("empty") << "";
        QTest::newRow("empty part") << "2..4";
        QTest::newRow("trailing dot") << "2.1.";
        // A plain QString::toInt would read the first part as -1, so the parser has to be stricter
        // than that.
        QTest::newRow("sign") << "-1.0.30";
        QTest::newRow("space") << "2.1 .4";
    }
    void invalidVersionsFail()
    {
        QFETCH(QString, version);
        // Caught by hand because the kind and the text of the Failure are checked too. QFAIL
        // leaves the slot, so a version that is accepted never reaches the end as a pass.
        try {
            isMinimumFirmware(version);
            QFAIL("an invalid version was accepted");
        } catch (const Failure &f) {
            QCOMPARE(f.kind(), Failure::Kind::Version);
            QVERIFY(f.description().contains(QStringLiteral("Invalid firmware version")));
        }
    }

    void minimumFirmware()
    {
        QVERIFY(isMinimumFirmware(QStringLiteral("1.0.25")));
        QVERIFY(!isMinimumFirmware(QStringLiteral("1.0.0"))); // what a monitor without "dfwv" reads as
        QVERIFY(isMinimumFirmware(QStringLiteral("9.9.9")));
    }

    void features_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        // credentials, custom format, preferred connection, auto reboot, bacnet, diagnostics, all
        QTest::addColumn<QList<bool>>("expected");
        // 2.1.4 reaches the thresholds 2.1.3 and 2.1.4 but not 2.2.2, so custom format is missing,
        // and with it the last answer, "all".
        QTest::newRow("lower-case model at 2.1.4") << "mr-410p" << "2.1.4"
                                                   << QList<bool>{true, false, true, true, true, true, false};
        QTest::newRow("MR-410 at 2.2.2") << "MR-410" << "2.2.2" << QList<bool>{true, true, true, true, true, true, true};
        QTest::newRow("MV-520 later") << "MV-520" << "3.0" << QList<bool>{true, true, true, true, true, true, true};
        QTest::newRow("MV-520D at 2.0.7") << "MV-520D" << "2.0.7"
                                          << QList<bool>{false, false, false, false, false, true, false};
        QTest::newRow("MR-410 at 2.1.0") << "MR-410" << "2.1.0" << QList<bool>{false, false, false, true, true, true, false};
        QTest::newRow("MR-410 at 2.1.3") << "MR-410" << "2.1.3" << QList<bool>{false, false, true, true, true, true, false};
        QTest::newRow("below diagnostics") << "MR-410" << "2.0.6"
                                           << QList<bool>{false, false, false, false, false, false, false};
        QTest::newRow("unknown model") << "XY-100" << "9.9.9"
                                       << QList<bool>{false, false, false, false, false, false, false};
        // "MR-41" is the start of "MR-410"; a lookup by prefix would wrongly find features here.
        QTest::newRow("model prefix is not the model") << "MR-41" << "9.9.9"
                                                       << QList<bool>{false, false, false, false, false, false, false};
    }
    void features()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QList<bool>, expected);
        // Must keep the order of the expected lists in features_data(), since the answers are
        // compared by position. Diagnostics and "all" come from other functions and are appended
        // after the loop.
        const DCONFIG_FEATURE order[] = {DCONFIG_FEATURE::MQTT_CREDENTIALS, DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT,
                                         DCONFIG_FEATURE::PREFERRED_CONNECTION, DCONFIG_FEATURE::AUTO_REBOOT_MQTT,
                                         DCONFIG_FEATURE::BACNET};
        QList<bool> actual;
        for (DCONFIG_FEATURE f : order)
            actual << hasDconfigFeatureCheck(f, model, version);
        actual << hasAppFeatureCheck(APP_FEATURE::DIAGNOSTICS, model, version);
        actual << hasAllDconfigFeature(model, version);
        QCOMPARE(actual, expected);
    }
};

// The feature tables entry by entry, written out here rather than taken from the code:
// each model gets each feature from its own first firmware on, not one version earlier,
// whatever the case of the model code.
void TestDeviceSupport::featureTables_data()
{
    QTest::addColumn<QString>("feature");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("before");
    // "before" is a version just under "first". For 2.1.0 that means falling back to the previous
    // minor number, hence 2.0.99.
    const struct {
        const char *feature;
        const char *first;
        const char *before;
    } features[] = {
        {"MQTT_CREDENTIALS", "2.1.4", "2.1.3"},
        {"MQTT_CUSTOM_FORMAT", "2.2.2", "2.2.1"},
        {"PREFERRED_CONNECTION", "2.1.3", "2.1.2"},
        {"AUTO_REBOOT_MQTT", "2.1.0", "2.0.99"},
        {"BACNET", "2.1.0", "2.0.99"},
        {"DIAGNOSTICS", "2.0.7", "2.0.6"},
    };
    // Six features times four models give 24 rows, named like "BACNET MV-520D".
    for (const auto &f : features) {
        for (const char *model : {"MR-410", "MR-410P", "MV-520", "MV-520D"})
            QTest::addRow("%s %s", f.feature, model) << f.feature << model << f.first << f.before;
    }
}

void TestDeviceSupport::featureTables()
{
    QFETCH(QString, feature);
    QFETCH(QString, model);
    QFETCH(QString, first);
    QFETCH(QString, before);
    const std::pair<const char *, DCONFIG_FEATURE> dconfig[] = {
        {"MQTT_CREDENTIALS", DCONFIG_FEATURE::MQTT_CREDENTIALS},
        {"MQTT_CUSTOM_FORMAT", DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT},
        {"PREFERRED_CONNECTION", DCONFIG_FEATURE::PREFERRED_CONNECTION},
        {"AUTO_REBOOT_MQTT", DCONFIG_FEATURE::AUTO_REBOOT_MQTT},
        {"BACNET", DCONFIG_FEATURE::BACNET},
    };
    // A name not found in the table above is taken as DIAGNOSTICS, so a new DCONFIG_FEATURE row
    // also needs its entry there.
    const auto check = [&](const QString &modelCode, const QString &version) {
        for (const auto &[name, value] : dconfig) {
            if (feature == QLatin1String(name))
                return hasDconfigFeatureCheck(value, modelCode, version);
        }
        return hasAppFeatureCheck(APP_FEATURE::DIAGNOSTICS, modelCode, version);
    };
    QVERIFY(check(model, first));
    QVERIFY(check(model.toLower(), first));
    // Together with the checks at "first" this pins the threshold from both sides: a table entry
    // set too early fails here, one set too late fails above.
    QVERIFY(!check(model, before));
    QVERIFY(!check(model.toLower(), before));
}

// Provides main() with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceSupport)
#include "test_device_support.moc"
