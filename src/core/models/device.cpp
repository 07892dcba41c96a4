/*
 * Turns the monitor's identity reply into a Device and handles the names built from it.
 * Device::fromJson checks member types as it goes, lets a bad sensor list degrade instead of
 * failing, hands "dconfig" to Dconfig::fromJson and formats the addresses last. apName() derives
 * the access-point name from the stored model and address, and parseApName() takes such a name
 * apart again. visibleNetworkName() needs no Device and works on any network name.
 */
#include "device.h"

#include <QList>

using namespace json;

// Groups purely by position, so the text must come without separators. An odd length leaves a
// single character in the last group, and an empty text stays empty.
QString toMac(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            out += QLatin1Char(':');
        out += text[i];
    }
    return out.toUpper();
}

QString toType(const QString &text)
{
    QString out;
    out.reserve(text.size() + 4);
    bool inDigits = false;
    for (QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // Only the first digit of a run gets a dash: in "ab12c3" that is the 1 and the 3, while
        // the 2 and the c are appended as they are.
        if (digit && !inDigits)
            out += QLatin1Char('-');
        inDigits = digit;
        out += c;
    }
    return out.toUpper();
}

ModuleLife ModuleLife::fromJson(const Json &object)
{
    if (!object.is_object())
        failWrongType("slife", "an object", object);
    return {requireNumber(object, "life"), toType(requireText(object, "type"))};
}

std::optional<SensorLife> Device::parseSLife(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    SensorLife list;
    list.reserve(value.size());
    for (const Json &element : value) {
        // Tests beforehand what ModuleLife::fromJson would fail on. The empty entry pushed for an
        // unusable element keeps the modules after it at their own index.
        const bool usable = element.is_object() && element.contains("life") && element["life"].is_number() &&
                            element.contains("type") && element["type"].is_string();
        list.push_back(usable ? std::optional(ModuleLife::fromJson(element)) : std::nullopt);
    }
    return list;
}

Device Device::fromJson(const Json &object)
{
    if (!object.is_object())
        failWrongType("resp", "an object", object);
    Device d;
    d.dudid = requireText(object, "dudid");
    d.dmodel = requireText(object, "dmodel");
    d.dsn = requireText(object, "dsn");
    // Some monitors report their Wi-Fi address as "mac"; it wins over "dmac".
    const Json *mac = member(object, "mac");
    if (mac) {
        if (!mac->is_string())
            failWrongType("mac", "a text", *mac);
        d.dmac = toQString(mac->get_ref<const std::string &>());
    } else {
        // "dmac" is demanded only when no "mac" was found.
        d.dmac = requireText(object, "dmac");
    }
    d.dfwv = optText(object, "dfwv").value_or(d.dfwv);
    d.dethmac = optText(object, "dethmac");
    // Bound by reference: a conditional expression here would copy the whole member.
    static const Json absent;
    const auto slife = object.find("slife");
    // The default-constructed Json is null and not an array, so a missing "slife" takes the same
    // path as a malformed one and gives none.
    d.slife = parseSLife(slife == object.end() ? absent : *slife);
    if (const Json *config = member(object, "dconfig")) {
        if (!config->is_object())
            failWrongType("dconfig", "an object", *config);
        d.dconfig = Dconfig::fromJson(*config);
    }
    // Formatting comes after the choice between "mac" and "dmac", so either source ends up in the
    // same form.
    d.dmac = toMac(d.dmac);
    if (d.dethmac)
        d.dethmac = toMac(*d.dethmac);
    return d;
}

QString Device::apName() const
{
    // The colons must go before the tail is cut, or they would count among its six characters. An
    // empty address yields the tail 000000.
    QString mac = dmac.isEmpty() ? QStringLiteral("00000000") : QString(dmac).remove(QLatin1Char(':'));
    // Monitors always report at least six digits; a shorter address is used whole.
    const QString tail = mac.right(6).toUpper();
    return QStringLiteral("Brisolet-") + dmodel + QLatin1Char('-') + tail;
}

QString visibleNetworkName(const QString &name, bool *escaped)
{
    QString out;
    bool any = false;
    // Walks whole code points, not UTF-16 units, so a character above U+FFFF is classified once
    // and escaped once.
    for (const uint c : name.toUcs4()) {
        const auto category = QChar::category(c);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse ||
                            category == QChar::Other_Surrogate || category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph ||
                            (category == QChar::Separator_Space && c != u' ') ||
                            c == u'\\'; // or a name could show an escape it does not hold
        if (!hidden) {
            const char32_t character = c;
            out.append(QString::fromUcs4(&character, 1));
            continue;
        }
        any = true;
        const int digits = c > 0xFFFF ? 8 : 4;
        out.append(c > 0xFFFF ? QStringLiteral("\\U") : QStringLiteral("\\u"));
        out.append(QStringLiteral("%1").arg(c, digits, 16, QLatin1Char('0')).toUpper());
    }
    if (escaped)
        *escaped = any;
    return out;
}

std::optional<ApNameParts> parseApName(const QString &name)
{
    static const QString prefix = QStringLiteral("Brisolet-");
    if (!name.startsWith(prefix))
        return std::nullopt;
    // The last dash separates the suffix because a model may hold dashes itself. In
    // "Brisolet-MR-410-D4E5F6" it is at index 15, so the model is the six characters from index 9,
    // "MR-410".
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    const QString model = name.mid(prefix.size(), dash - prefix.size());
    const QString suffix = name.mid(dash + 1);
    // With no dash after the prefix, as in "Brisolet-D4E5F6", the last one found is the prefix's
    // own at index 8, below the prefix size of 9.
    if (dash < prefix.size() || model.isEmpty() || suffix.size() != 6)
        return std::nullopt;
    for (QChar c : suffix) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    return ApNameParts{model, suffix.toUpper()};
}
