#pragma once

#include "failure.h"

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Member order matters on the wire, so every JSON value in the tool keeps it.
using Json = nlohmann::ordered_json;

namespace json {

inline QString toQString(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string toStd(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// Compact text: no spaces, no line breaks, members in order, non-ASCII written as itself.
// An integer kept as its text (see parseOutside) is written as that text.
std::string compact(const Json &value);
// The same with line breaks and `indent` spaces per level, for people to read.
std::string indented(const Json &value, int indent);

const char *typeName(const Json &value);

// Deepest nesting of arrays and objects accepted from outside the tool. The monitor's records
// are a handful of levels deep; a text nested deeper is refused before anything is built, so
// that no reader, copy or destructor of a value ever recurses deeper than this.
inline constexpr int kMaxNesting = 64;

enum class ParseProblem {
    None,
    NotJson,
    TooDeep,
    NumberTooLarge, // JSON, but a number beyond what a double holds (1e400, 5,000 digits)
};

// Reads a JSON text that comes from outside the tool (a monitor's reply, a settings file).
// On a problem the result is a discarded value and `problem` says which.
//
// An integer beyond 64 bits (18446744073709551617) is kept as its text, so that a value
// sent back as it came keeps every digit: it reads as an integer beyond the range of every
// reader below (isBigInteger), and compact() writes its text again.
Json parseOutside(std::string_view text, ParseProblem &problem);

// An integer beyond 64 bits kept as its text by parseOutside.
bool isBigInteger(const Json &value);
std::string bigIntegerText(const Json &value); // "" for any other value

[[noreturn]] void failWrongType(const char *key, const char *expected, const Json &value);
[[noreturn]] void failMissing(const char *key, const char *expected);

// Readers of one member of an object. "Optional" ones give nullopt for an absent or null
// member; every reader fails with a Record failure for a value of another JSON type.
const Json *member(const Json &object, const char *key); // nullptr when absent or null

std::optional<QString> optText(const Json &object, const char *key);
std::optional<int64_t> optInt(const Json &object, const char *key);
std::optional<double> optNumber(const Json &object, const char *key);
std::optional<bool> optBool(const Json &object, const char *key);

QString requireText(const Json &object, const char *key);
int64_t requireInt(const Json &object, const char *key);
double requireNumber(const Json &object, const char *key);

// A JSON integer in the signed 64-bit range; reals (even 1.0) are not integers.
bool isInt64(const Json &value);
int64_t asInt64(const char *key, const Json &value);

Json textOrNull(const std::optional<QString> &value);
Json intOrNull(const std::optional<int64_t> &value);

} // namespace json
