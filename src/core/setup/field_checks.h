#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The checks and conversions of the configuration editor's fields. Messages are plain
// English on purpose: they are the same in every language.
namespace setup {

inline constexpr const char *kInvalidIp = "invalid IP";
inline constexpr const char *kRequired = "required";
inline constexpr const char *kInvalidValue = "invalid value";
inline constexpr const char *kInvalidCertificate = "Invalid certificate";

// An IPv4 address (leading zeros allowed) or an IPv6 address in the plain forms the
// monitor accepts; nothing before or after.
bool validIp(const QString &text);
// An optional "-", then 0 or a number without leading zeros.
bool isInteger(const QString &text);
// "" for 0, otherwise the number in decimal.
QString showIfNotZero(int64_t n);
// Trimmed, the text opens with a PEM certificate's begin line and closes with its end line.
bool validCertificate(const QString &text);
// Only the ASCII digits of the text, in order.
QString digitsOnly(const QString &text);
// The text as a decimal number of ASCII digits; none when empty, not digits, or too large.
std::optional<int64_t> readDecimal(const QString &text);

// The checks of the editor by name: "" when the text passes, otherwise the message.
//   ip           validIp
//   required     not empty once trimmed
//   number       a decimal number that fits (broker port and period)
//   bacnetId     empty, or isInteger and 1..4194303
//   bacnetPort   a decimal number 1..65535 (leading zeros allowed)
//   modbus       empty, or isInteger and 1..255
//   certificate  validCertificate
// An unknown name is a programming error and fails with its own name as the message.
QString check(const QString &name, const QString &text);

} // namespace setup
