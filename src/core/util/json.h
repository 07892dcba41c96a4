#pragma once

#include "failure.h"

#include <QString>
#include <cstddef>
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

// What one text from outside may hold. Every bound is checked by one pass over the text before
// the JSON library builds anything: a value built past them would cost the tool its stack
// (nesting), its memory (size) or, as an object keeps its members in order and finds each new
// one by comparing it with all before it, time that grows with the square of an object's size.
struct ReadLimits {
    int depth = kMaxNesting;
    // The text without the spaces and line breaks between its values, so that what the tool
    // writes indented reads back; the whole text may hold kLayoutAllowance times as much.
    size_t bytes = SIZE_MAX;
    size_t values = 100000;      // array elements and object members, at every level together
    size_t objectMembers = 5000; // in any one object
};

inline constexpr size_t kLayoutAllowance = 8;

// The most of a text worth reading to apply `limits`: any more is refused without a look.
inline constexpr size_t readBound(const ReadLimits &limits)
{
    return limits.bytes > SIZE_MAX / kLayoutAllowance - 1 ? SIZE_MAX : limits.bytes * kLayoutAllowance + 1;
}

// A monitor's reply: its size is bounded by the link that received it.
inline constexpr ReadLimits kReplyLimits{};
// A file the tool reads (a profile, the deployment settings, a translation table): a few
// kilobytes in use. A profile of these bounds exports, indented, in a few megabytes.
inline constexpr ReadLimits kFileLimits{kMaxNesting, 1024 * 1024, 20000, 5000};

enum class ParseProblem {
    None,
    NotJson,
    TooDeep,
    TooLarge,
    TooManyValues,
    TooManyMembers,
    NumberTooLarge, // JSON, but a number beyond what a double holds (1e400, 5,000 digits)
};

// Reads a JSON text that comes from outside the tool (a monitor's reply, a file). On a
// problem the result is a discarded value and `problem` says which.
//
// An integer beyond 64 bits (18446744073709551617) is kept as its text, so that a value
// sent back as it came keeps every digit: it reads as an integer beyond the range of every
// reader below (isBigInteger), and compact() writes its text again.
Json parseOutside(std::string_view text, ParseProblem &problem, const ReadLimits &limits = kReplyLimits);

// The bound that `problem` broke, as a number for a message (levels, bytes or members).
size_t limitOf(ParseProblem problem, const ReadLimits &limits);
// "<what> is nested too deeply (more than 64 levels)" and the like; `what` names the text,
// e.g. "The profile file /home/x/a.json".
QString refusal(ParseProblem problem, const QString &what, const ReadLimits &limits);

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
