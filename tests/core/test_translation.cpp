/*
 * Checks the shipped translation tables and the Translator that reads them. The table tests walk
 * the languages side by side: their keys must be the same, and a text must carry "@" placeholders
 * exactly where the lists and prefix rules here say so. The lookup tests set a locale and a
 * fallback on a Translator, then compare its answers with literal texts, with and without
 * parameters filled in. The last tests feed Messages::parse tables of a wrong shape or an
 * excessive size and expect a Failure. A new text with a placeholder has to be covered by one of
 * the lists or rules, or tablesHaveTheirKeys fails.
 */
#include "i18n/translation.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QTest>

namespace {

const QString kFormat = QStringLiteral("/lib/pages/setup/mqtt_secondary_form/format/label");
// Texts that must contain "@" in all the tables. For these keys the test checks that a placeholder
// is present, but does not compare its name with the English one, as it does for the two lists
// further down.
const QStringList kProfilePlaceholders = {
    "/lib/main/next/exhausted",
    "/lib/main/next/offer",
    "/lib/main/next/progress",
    "/lib/main/next/timed_out",
    "/lib/pages/profiles/damaged_name",
    "/lib/pages/profiles/delete_confirm",
    "/lib/pages/profiles/error/exhausted",
    "/lib/pages/profiles/error/file_dialog",
    "/lib/pages/profiles/error/missing",
    "/lib/pages/profiles/error/name_invalid",
    "/lib/pages/profiles/error/numbered_out_of_range",
    "/lib/pages/profiles/error/numbered_subnet",
    "/lib/pages/profiles/error/out_of_range",
    "/lib/pages/profiles/error/too_many_unknown",
    "/lib/pages/profiles/error/too_deep",
    "/lib/pages/profiles/error/too_large",
    "/lib/pages/profiles/error/too_many_values",
    "/lib/pages/profiles/error/wrong_type",
    "/lib/pages/profiles/error/write_file_reason",
    "/lib/pages/profiles/exported",
    "/lib/pages/profiles/imported",
    "/lib/pages/profiles/imported_read_only",
    "/lib/pages/profiles/no_secret_store_reason",
    "/lib/pages/profiles/keyring/not_applied",
    "/lib/pages/profiles/keyring/not_duplicated",
    "/lib/pages/profiles/keyring/not_exported",
    "/lib/pages/profiles/keyring/not_imported",
    "/lib/pages/profiles/keyring/not_saved",
    "/lib/pages/profiles/keyring/passwords_left",
    "/lib/pages/profiles/next",
    "/lib/pages/setup/profile/applied",
    "/lib/pages/setup/profile/saved",
};

// The commissioning record's texts name a monitor and its value, the history's failures a
// count and its reason, the unrecorded writes why a record was not: every language keeps
// each placeholder, or the message would lose what it names.
const QStringList kRecordPlaceholders = {
    "/lib/pages/history/error/partial_clear",
    "/lib/pages/history/error/read",
    "/lib/pages/history/record/plan_gone",
    "/lib/pages/history/record/plan_row",
    "/lib/pages/history/record/reapplied",
    "/lib/pages/history/record/reapplied_passwords",
    "/lib/pages/history/report/cannot_save",
    "/lib/pages/history/report/saved",
    "/lib/pages/history/report/saved_team",
    "/lib/pages/setup/duplicates/bacnet",
    "/lib/pages/setup/duplicates/computer",
    "/lib/pages/setup/duplicates/ip",
    "/lib/main/unrecorded/note",
    "/lib/main/unrecorded/still",
    "/lib/pages/setup/form/configured_not_recorded",
    "/lib/pages/history/export/cannot_save",
    "/lib/pages/history/export/write_failed",
    "/lib/pages/history/report/write_failed",
    "/lib/pages/setup/duplicates/modbus",
};

// The site plans' texts name rows, columns, values, files and monitors: those that carry a
// placeholder in English carry the same ones in every language.
bool planText(const QString &key, const QHash<QString, QString> &en)
{
    // The English text decides, whichever table is being checked. If it has a placeholder, a
    // translation without one fails; if it has none, a translation that adds one fails too. A key
    // that English lacks gives an empty value here, and so false.
    return (key.startsWith(QLatin1String("/lib/pages/plans/")) || key.startsWith(QLatin1String("/lib/main/next/offer_plan")) ||
            key.startsWith(QLatin1String("/lib/main/next/plan_done"))) &&
           en.value(key).contains(u'@');
}

// The site run's texts name monitors, rows, counts and times: those that carry a
// placeholder in English carry the same ones in every language.
bool siteRunText(const QString &key, const QHash<QString, QString> &en)
{
    // Same rule as planText for another prefix: a new site run text needs no entry in a list,
    // because its English wording already says whether "@" is expected.
    return key.startsWith(QLatin1String("/lib/pages/siterun/")) && en.value(key).contains(u'@');
}

// The Configure Device tooltip names its shortcut; the notices of a profile that cannot fill
// a form name the monitor, the profile, the date, the numbers a choice gives and the problem;
// a monitor the site run leaves to the team names the computer that holds its row.
const QStringList kScreenPlaceholders = {
    "/lib/main/run/skipped/held",
    "/lib/pages/setup/form/shortcut",
    "/lib/main/next/cannot_number",
    "/lib/pages/setup/profile/already_written",
    "/lib/pages/setup/profile/already_written_stop",
    "/lib/pages/setup/profile/kept",
    "/lib/pages/setup/profile/not_applied",
    "/lib/pages/setup/profile/saved_counted",
    "/lib/pages/setup/profile/write_again",
};

// Returns the placeholder names of a text, sorted and with repeats kept. A translation may
// therefore put them in another order, but must use each as often as English does: "@plan: @n" and
// "@n, @plan" both give "@n", "@plan", while a second "@n" would make the lists differ.
QStringList placeholdersOf(const QString &text)
{
    QStringList out;
    // A name is a run of lower-case ASCII letters, so punctuation, digits or a capital end it:
    // "@n." gives "@n". Being static, the pattern is built once for all calls.
    static const QRegularExpression word(QStringLiteral("@[a-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    out.sort();
    return out;
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every text on screen exists in every language: a key the English table has and
    // another table lacks would show English in the middle of a translated screen.
    void everyLanguageHasEveryEnglishKey_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("French") << "fr_FR";
        QTest::newRow("Chinese") << "zh_Hans";
    }
    // Compares the key sets in both directions, as equal sizes alone could hide one missing key
    // and one misspelt key. The keys are gathered in lists first, so the comparison at the end
    // covers the whole table instead of stopping at the first gap.
    void everyLanguageHasEveryEnglishKey()
    {
        QFETCH(QString, language);
        const auto &table = Messages::keys(QStringLiteral("https://support.example.invalid/manuals"));
        const auto &en = table.at(QStringLiteral("en_US"));
        const auto &other = table.at(language);
        QStringList missing;
        QStringList untranslated;
        for (auto it = en.cbegin(); it != en.cend(); ++it) {
            if (!other.contains(it.key()))
                missing << it.key();
        }
        for (auto it = other.cbegin(); it != other.cend(); ++it) {
            if (!en.contains(it.key()))
                untranslated << it.key(); // a key of this table alone is a typo of an English one
        }
        // Hash iteration has no fixed order; sorting keeps the reported difference the same from
        // run to run.
        missing.sort();
        untranslated.sort();
        QCOMPARE(missing, QStringList());
        QCOMPARE(untranslated, QStringList());
    }

    // Goes through all the texts of all the tables and checks three things: "@" is present exactly
    // where expected, the text is not empty, and for most placeholder keys the names match the
    // English ones.
    void tablesHaveTheirKeys()
    {
        const auto &table = Messages::keys(QStringLiteral("https://support.example.invalid/manuals"));
        // English and the two languages of the test above. A further table changes this count and
        // also needs its own row there, or its keys would not be compared.
        QCOMPARE(table.size(), size_t(3));
        const auto &en = table.at(QStringLiteral("en_US"));
        // Only the placeholder texts carry "@", in every language.
        for (const auto &[id, texts] : table) {
            for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
                // True when the key is in one of the lists, fits a prefix rule or is named here.
                // The comparison below is an equality, so it fails both for a placeholder lost in
                // translation and for an "@" in a text that is not meant to have one.
                const bool placeholder = it.key() == QLatin1String("/common/warning/not_supported_please_upgrade") ||
                                         it.key() == QLatin1String("/lib/pages/info/copied_to_cilpboard") ||
                                         it.key() == QLatin1String("/lib/pages/setup/own_value") ||
                                         kProfilePlaceholders.contains(it.key()) ||
                                         kRecordPlaceholders.contains(it.key()) ||
                                         kScreenPlaceholders.contains(it.key()) || planText(it.key(), en) ||
                                         siteRunText(it.key(), en) ||
                                         it.key() == QLatin1String("/lib/main/doctor/advice/old_firmware");
                QVERIFY2(it.value().contains(u'@') == placeholder, qPrintable(id + u' ' + it.key()));
                QVERIFY2(!it.value().isEmpty(), qPrintable(id + u' ' + it.key()));
                // A stricter check for these groups: having some "@" is not enough, since a
                // misspelt name such as "@pln" for "@plan" would pass the test above and then
                // never be filled in.
                if (kRecordPlaceholders.contains(it.key()) || kScreenPlaceholders.contains(it.key()) ||
                    planText(it.key(), en) || siteRunText(it.key(), en))
                    QVERIFY2(placeholdersOf(it.value()) == placeholdersOf(en.value(it.key())),
                             qPrintable(id + u' ' + it.key()));
            }
        }
        // The address handed to keys() must come out inside this English text, which shows that
        // the tables are built with it and not with a fixed one.
        QVERIFY(en.value(QStringLiteral("/views/home_components/loader/is_loading/please_check"))
                    .contains(QLatin1String("<span>https://support.example.invalid/manuals</span>")));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("locale"); // "" for none
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("fr") << "fr_FR"
                            << "/common/start_test" << QStringLiteral("Démarrer le test");
        QTest::newRow("fr broker format") << "fr_FR" << kFormat << QStringLiteral("Format des messages");
        QTest::newRow("zh validation") << "zh_Hans"
                                       << "/lib/pages/setup/form/validation_error"
                                       << QStringLiteral("请检查您的输入。");
        QTest::newRow("zh") << "zh_Hans"
                            << "/common/diagnostics" << QStringLiteral("网络诊断");
        // Neither the locale's table nor the English fallback has this key, so the key itself is
        // the answer, not an empty text.
        QTest::newRow("unknown key") << "zh_Hans"
                                     << "/no/such/key"
                                     << "/no/such/key";
        QTest::newRow("unknown key in English") << "en_US"
                                                << "/no/such/key"
                                                << "/no/such/key";
        // The fallback is set in this case too, yet the key comes back: the fallback language
        // serves only once some locale has been set. Compare the next row, where a locale without
        // a table does give the English text.
        QTest::newRow("no locale") << ""
                                   << "/common/configure"
                                   << "/common/configure";
        QTest::newRow("unknown locale falls back") << "de_DE"
                                                   << "/common/configure"
                                                   << "Configure";
        // Two keys share one wording here; this row and the next keep them apart as keys while
        // fixing the text of both.
        QTest::newRow("stop") << "en_US"
                              << "/common/stop"
                              << "Cancel";
        QTest::newRow("cancel") << "en_US"
                                << "/common/cancel"
                                << "Cancel";
        QTest::newRow("quotes")
            << "en_US"
            << "/common/error/cant_connect"
            << "Device not found. Connect to a Wi-Fi network that starts with \"Brisolet\". When you "
               "have connected, press Configure.";
        // This text has curved quotes where the one above has straight ones. The comparison is
        // character by character, so exchanging them in the table fails.
        QTest::newRow("typographic quotes")
            << "en_US"
            << "/lib/main/connect_to_device_ap"
            << QStringLiteral("To set up your device, open your network settings, and look "
                              "for a Wi-Fi network that starts with “Brisolet”. When you "
                              "have connected, press Configure.");
        // Differs from a real key by one capital letter and is treated as unknown, so it comes
        // back unchanged.
        QTest::newRow("keys are case-sensitive") << "en_US"
                                                 << "/Common/configure"
                                                 << "/Common/configure";
    }
    void lookup()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, text);
        Translator t(Messages::keys());
        // Splits at the first underscore: "fr_FR" gives "fr" and "FR", and "zh_Hans" gives "zh"
        // and "Hans", so the script stands where the others have a country. An empty name leaves
        // the locale unset, which is the "no locale" case.
        if (!locale.isEmpty())
            t.setLocale(Locale{locale.section(u'_', 0, 0), locale.section(u'_', 1)});
        t.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        QCOMPARE(t.translate(key), text);
    }

    // Texts that count rows read right for one row as for several, in every language.
    void countsReadRightForOne_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name"); // the parameter that counts
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("many");
        QTest::newRow("fr rows left") << "fr_FR" << "/lib/pages/plans/left" << "n" << "Lignes restantes : 1"
                                      << "Lignes restantes : 12";
        // Only the counting parameter is passed, so "@plan" stays in the expected text: a
        // placeholder without a value is left as it stands.
        QTest::newRow("fr imported") << "fr_FR" << "/lib/pages/plans/imported" << "n"
                                     << "Le plan « @plan » a été importé (lignes : 1)."
                                     << "Le plan « @plan » a été importé (lignes : 12).";
        QTest::newRow("fr accept") << "fr_FR" << "/lib/pages/plans/accept" << "good" << "Importer (lignes : 1)"
                                   << "Importer (lignes : 12)";
        QTest::newRow("fr next monitor") << "fr_FR" << "/lib/main/next/offer_plan" << "number"
                                         << "Plan « @plan » : lignes restantes : 1 ; le prochain moniteur reçoit sa "
                                            "propre ligne."
                                         << "Plan « @plan » : lignes restantes : 12 ; le prochain moniteur reçoit sa "
                                            "propre ligne.";
        // The count goes by the name "detail" in this text, which is why the rows carry the
        // parameter name in a column.
        QTest::newRow("fr header columns") << "fr_FR" << "/lib/pages/plans/reason/too_many_fields" << "detail"
                                           << "la ligne a plus de champs que l'en-tête n'a de colonnes (1)."
                                           << "la ligne a plus de champs que l'en-tête n'a de colonnes (12).";
        QTest::newRow("en rows left") << "en_US" << "/lib/pages/plans/left" << "n" << "Rows left: 1" << "Rows left: 12";
        QTest::newRow("en good rows") << "en_US" << "/lib/pages/plans/report_good" << "good"
                                      << "Every row can be imported (1)." << "Every row can be imported (12).";
        QTest::newRow("zh rows left") << "zh_Hans" << "/lib/pages/plans/left" << "n" << QStringLiteral("剩余 1 行")
                                      << QStringLiteral("剩余 12 行");
    }
    void countsReadRightForOne()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, one);
        QFETCH(QString, many);
        Translator t(Messages::keys());
        t.setLocale(Locale{locale.section(u'_', 0, 0), locale.section(u'_', 1)});
        t.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        // The same text is filled twice and differs in the number alone, so its wording must suit
        // both, as "Rows left: 1" and "Rows left: 12" do. There is no separate singular form to
        // choose.
        QCOMPARE(t.translateWith(key, {{name, QStringLiteral("1")}}), one);
        QCOMPARE(t.translateWith(key, {{name, QStringLiteral("12")}}), many);
    }

    // Uses a small table of its own in which each language has a key the other lacks. With French
    // set, "/a" comes from English and "/b" from French, so the fallback works key by key and not
    // for a whole table.
    void missingKeyFallsBackToEnglish()
    {
        const Messages::Table table = {{QStringLiteral("en_US"), {{QStringLiteral("/a"), QStringLiteral("A")}}},
                                       {QStringLiteral("fr_FR"), {{QStringLiteral("/b"), QStringLiteral("B fr")}}}};
        Translator t(table);
        t.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        t.setLocale(Locale{QStringLiteral("fr"), QStringLiteral("FR")});
        QCOMPARE(t.translate(QStringLiteral("/a")), QStringLiteral("A"));
        QCOMPARE(t.translate(QStringLiteral("/b")), QStringLiteral("B fr"));
    }

    void placeholders()
    {
        Translator t(Messages::keys());
        t.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        t.setLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
        // Parameters are named without the "@" that marks them in the text: the value for "fwv"
        // replaces "@fwv".
        QCOMPARE(t.translateWith(QStringLiteral("/common/warning/not_supported_please_upgrade"), {{"fwv", "2.0.6"}}),
                 QStringLiteral("Not supported on the version 2.0.6. Please upgrade your firmware."));
        QCOMPARE(t.translateWith(QStringLiteral("/lib/pages/info/copied_to_cilpboard"), {{"label", "UDID"}}),
                 QStringLiteral("\"UDID\" copied to the clipboard."));
        // The same Translator is switched to another language; later calls use the new table at
        // once, and the fallback set earlier stays in place.
        t.setLocale(Locale{QStringLiteral("fr"), QStringLiteral("FR")});
        QCOMPARE(t.translateWith(QStringLiteral("/lib/pages/info/copied_to_cilpboard"), {{"label", "UDID"}}),
                 QStringLiteral("“UDID\" copié dans le presse-papiers."));
        t.setLocale(Locale{QStringLiteral("zh"), QStringLiteral("Hans")});
        QCOMPARE(t.translateWith(QStringLiteral("/common/warning/not_supported_please_upgrade"), {{"fwv", "2.0.6"}}),
                 QStringLiteral("暂不支持当前固件版本2.0.6。请升级设备固件。"));
        // Substitution also applies to a key returned as it is.
        QCOMPARE(t.translateWith(QStringLiteral("/x/@fwv"), {{"fwv", "1"}}), QStringLiteral("/x/1"));
    }

    // A table must be a JSON object whose values are strings: an array at the top and a number as
    // a value are both refused. The last check parses the same key with a string value, which
    // shows that the value's type caused the refusal.
    void badTableIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(Failure, Messages::parse("[1]", QStringLiteral("t")));
        QVERIFY_THROWS_EXCEPTION(Failure, Messages::parse(R"({"/a": 1})", QStringLiteral("t")));
        QCOMPARE(Messages::parse(R"({"/a": "b"})", QStringLiteral("t")).value(QStringLiteral("/a")),
                 QStringLiteral("b"));
    }

    // A table beyond the file reader's bounds is refused with a message naming it.
    void hostileTableIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("mentions");
        // The brackets balance and the text is well-formed JSON, so depth is the reason left for
        // refusing it. The ordinary first member shows that a good start does not save the table.
        QTest::newRow("nested 50,000 deep")
            << QByteArray(R"({"/a": "b", "/x": )") + QByteArray(50000, '[') + QByteArray(50000, ']') + '}'
            << "nested too deeply";
        // Builds {"/0":"x","/1":"x", and so on up to "/99999"}. The first member gets no comma
        // before it, and all the keys differ, so none can merge with another and lower the count.
        QTest::newRow("100,000 keys") << [] {
            QByteArray t = "{";
            for (int i = 0; i < 100000; ++i)
                t += (i ? ",\"/" : "\"/") + QByteArray::number(i) + "\":\"x\"";
            return t + '}';
        }() << "too many members";
        // One shallow member with a value of 2,097,152 characters, so neither depth nor the number
        // of members can be what stops it.
        QTest::newRow("2 MB text") << QByteArray(R"({"/a": ")") + QByteArray(2 * 1024 * 1024, 'x') + "\"}"
                                   << "too large";
    }
    void hostileTableIsRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, mentions);
        // Reaching QFAIL means that parse returned, which is the failure here. A Failure must
        // mention both the table's path and the bound that was passed, so a refusal for some other
        // reason does not count.
        try {
            Messages::parse(text, QStringLiteral(":/i18n/translations/xx.json"));
            QFAIL("accepted");
        } catch (const Failure &f) {
            QVERIFY2(f.description().contains(QLatin1String(":/i18n/translations/xx.json")) &&
                         f.description().contains(mentions),
                     qPrintable(f.description()));
        }
    }
};

// Runs the slots without a GUI, so the test needs no display. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTranslation)
#include "test_translation.moc"
