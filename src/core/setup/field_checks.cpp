/*
 * Checks field texts and turns them into numbers, without any state. check() picks a rule by its
 * name and returns an empty string when the text passes, otherwise a message. The numeric rules
 * rest on readDecimal(), which takes plain digits and guards against overflow; some add
 * isInteger() to refuse leading zeros as well.
 */
#include "field_checks.h"

#include <QRegularExpression>
#include <algorithm>

namespace setup {

namespace {

bool isAsciiDigit(QChar c)
{
    // Compared by hand because QChar::isDigit() also accepts the digits of other scripts.
    return c >= u'0' && c <= u'9';
}

bool inRange(const QString &text, int64_t low, int64_t high)
{
    // Text that does not read as a number is out of range; so is anything with a sign, which
    // readDecimal() refuses.
    const auto value = readDecimal(text);
    return value && *value >= low && *value <= high;
}

} // namespace

bool validIp(const QString &text)
{
    // Anchored whole: "$" alone would let a trailing line feed through.
    static const QRegularExpression ipv4(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([0-9]{1,3}(\.[0-9]{1,3}){3})")));
    static const QRegularExpression ipv6(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(::|::1|([0-9a-fA-F]{1,4}(:|::)){1,7}[0-9a-fA-F]{1,4})")));
    if (ipv4.match(text).hasMatch()) {
        const auto groups = text.split(u'.');
        return std::all_of(groups.begin(), groups.end(), [](const QString &group) { return group.toInt() <= 255; });
    }
    return ipv6.match(text).hasMatch();
}

bool isInteger(const QString &text)
{
    // Accepts 0 and -5 but not 007 or +5. The length is not limited, so a match may still be too
    // large for int64_t.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("-?(0|[1-9][0-9]*)")));
    return pattern.match(text).hasMatch();
}

QString showIfNotZero(int64_t n)
{
    return n == 0 ? QString() : QString::number(n);
}

bool validCertificate(const QString &text)
{
    // Trimmed first, so a pasted text with a line feed at its end still ends with the marker.
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1String("-----BEGIN CERTIFICATE-----")) &&
           trimmed.endsWith(QLatin1String("-----END CERTIFICATE-----"));
}

QString digitsOnly(const QString &text)
{
    QString digits;
    // "a1-2b" gives "12"; a text without digits gives an empty one, which readDecimal() does not
    // read.
    for (QChar c : text) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    return digits;
}

std::optional<int64_t> readDecimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    int64_t value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // next digit of 7 gives exactly INT64_MAX and passes, while 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (INT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString check(const QString &name, const QString &text)
{
    const auto fail = [](const char *message, bool ok) { return ok ? QString() : QString::fromLatin1(message); };
    if (name == QLatin1String("ip"))
        return fail(kInvalidIp, validIp(text));
    if (name == QLatin1String("required"))
        return fail(kRequired, !text.trimmed().isEmpty());
    if (name == QLatin1String("number"))
        return fail(kInvalidValue, readDecimal(text).has_value());
    // Empty passes here, so the field is optional. isInteger() refuses 007, which inRange() alone
    // would read as 7.
    if (name == QLatin1String("bacnetId"))
        return fail(kInvalidValue, text.isEmpty() || (isInteger(text) && inRange(text, 1, 4194303)));
    // Unlike the rule above, empty fails, and leading zeros pass: 0080 reads as 80.
    if (name == QLatin1String("bacnetPort"))
        return fail(kInvalidValue, inRange(text, 1, 65535));
    if (name == QLatin1String("modbus"))
        return fail(kInvalidValue, text.isEmpty() || (isInteger(text) && inRange(text, 1, 255)));
    if (name == QLatin1String("certificate"))
        return fail(kInvalidCertificate, validCertificate(text));
    // An unknown rule gives its own name back as the message, so a misspelt one shows up as a
    // failure instead of letting the text pass.
    return name;
}

} // namespace setup
