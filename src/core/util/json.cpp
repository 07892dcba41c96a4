#include "json.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace json {

const char *typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a real number";
    case Json::value_t::binary:
        return "binary data";
    case Json::value_t::discarded:
        return "nothing";
    }
    return "an unknown value";
}

namespace {

// One pass over the text: the first bound it breaks, or None. Brackets, braces and commas
// inside strings do not count. A text that is not JSON may be counted oddly here; the JSON
// reader refuses it afterwards either way.
ParseProblem beyondLimits(std::string_view text, const ReadLimits &limits)
{
    if (text.size() >= readBound(limits))
        return ParseProblem::TooLarge;
    // Per open level: whether it is an object, and the commas seen in it so far.
    std::vector<std::pair<bool, size_t>> levels;
    levels.reserve(size_t(std::max(limits.depth, 0)) + 1);
    size_t values = 0;
    size_t layout = 0; // spaces and line breaks between values
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (!inString && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
            ++layout;
            continue;
        }
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (int(levels.size()) >= limits.depth)
                return ParseProblem::TooDeep;
            levels.emplace_back(c == '{', 0);
            if (++values > limits.values) // the container itself, a value of its parent or the root
                return ParseProblem::TooManyValues;
        } else if (c == ']' || c == '}') {
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            auto &[isObject, commas] = levels.back();
            if (++values > limits.values)
                return ParseProblem::TooManyValues;
            if (isObject && ++commas >= limits.objectMembers)
                return ParseProblem::TooManyMembers;
        }
    }
    return text.size() - layout > limits.bytes ? ParseProblem::TooLarge : ParseProblem::None;
}

} // namespace

Json parseOutside(std::string_view text, ParseProblem &problem, const ReadLimits &limits)
{
    problem = beyondLimits(text, limits);
    if (problem != ParseProblem::None)
        return Json(Json::value_t::discarded);
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    problem = value.is_discarded() ? ParseProblem::NotJson : ParseProblem::None;
    return value;
}

size_t limitOf(ParseProblem problem, const ReadLimits &limits)
{
    switch (problem) {
    case ParseProblem::TooDeep:
        return size_t(limits.depth);
    case ParseProblem::TooLarge:
        return limits.bytes;
    case ParseProblem::TooManyValues:
        return limits.values;
    case ParseProblem::TooManyMembers:
        return limits.objectMembers;
    case ParseProblem::None:
    case ParseProblem::NotJson:
        break;
    }
    return 0;
}

QString refusal(ParseProblem problem, const QString &what, const ReadLimits &limits)
{
    const QString limit = QString::number(limitOf(problem, limits));
    switch (problem) {
    case ParseProblem::None:
        return {};
    case ParseProblem::NotJson:
        return QStringLiteral("%1 is not JSON").arg(what);
    case ParseProblem::TooDeep:
        return QStringLiteral("%1 is nested too deeply (more than %2 levels)").arg(what, limit);
    case ParseProblem::TooLarge:
        return QStringLiteral("%1 is too large (more than %2 bytes)").arg(what, limit);
    case ParseProblem::TooManyValues:
        return QStringLiteral("%1 holds too many values (more than %2)").arg(what, limit);
    case ParseProblem::TooManyMembers:
        return QStringLiteral("%1 has an object of too many members (more than %2)").arg(what, limit);
    }
    return {};
}

void failWrongType(const char *key, const char *expected, const Json &value)
{
    throw Failure(Failure::Kind::Record,
                  QStringLiteral("\"%1\" should be %2 but is %3")
                      .arg(QString::fromUtf8(key), QString::fromUtf8(expected), QString::fromUtf8(typeName(value))));
}

void failMissing(const char *key, const char *expected)
{
    throw Failure(
        Failure::Kind::Record,
        QStringLiteral("\"%1\" is missing; it should be %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool isInt64(const Json &value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return value.is_number_integer();
}

namespace {

// A number that no 64-bit integer holds: an unsigned one above the signed range, or one
// the JSON reader could only keep as a real because it has more digits than 64 bits.
bool beyond64Bits(const Json &value)
{
    if (value.is_number_unsigned())
        return !isInt64(value);
    constexpr double twoTo63 = 9223372036854775808.0;
    return value.is_number_float() && (value.get<double>() >= twoTo63 || value.get<double>() < -twoTo63);
}

} // namespace

int64_t asInt64(const char *key, const Json &value)
{
    if (beyond64Bits(value))
        throw Failure(
            Failure::Kind::Record,
            QStringLiteral("\"%1\" is out of range: it should be a 64-bit integer").arg(QString::fromUtf8(key)));
    if (!isInt64(value))
        failWrongType(key, "an integer", value);
    return value.get<int64_t>();
}

std::optional<QString> optText(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        failWrongType(key, "a text", *v);
    return toQString(v->get_ref<const std::string &>());
}

std::optional<int64_t> optInt(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    return asInt64(key, *v);
}

std::optional<double> optNumber(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        failWrongType(key, "a number", *v);
    return v->get<double>();
}

std::optional<bool> optBool(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        failWrongType(key, "a boolean", *v);
    return v->get<bool>();
}

QString requireText(const Json &object, const char *key)
{
    if (auto v = optText(object, key))
        return *v;
    failMissing(key, "a text");
}

int64_t requireInt(const Json &object, const char *key)
{
    if (auto v = optInt(object, key))
        return *v;
    failMissing(key, "an integer");
}

double requireNumber(const Json &object, const char *key)
{
    if (auto v = optNumber(object, key))
        return *v;
    failMissing(key, "a number");
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

Json intOrNull(const std::optional<int64_t> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace json
