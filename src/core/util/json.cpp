#include "json.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>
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
        return isBigInteger(value) ? "an integer" : "binary data";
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

// Marks the binary values that stand for an integer's text (JSON text has no binary values).
constexpr std::uint64_t kBigIntegerSubtype = 0x6269;

// The library's own tree builder, but an integer the library could only hold as a double
// (it has more digits than 64 bits) is kept as its text instead, and a number beyond a
// double is told apart from a text that is no JSON.
class OutsideReader : public nlohmann::detail::json_sax_dom_parser<Json>
{
public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    explicit OutsideReader(Json &result) : Base(result, false) {}

    bool number_float(double value, const std::string &text)
    {
        if (text.find_first_of(".eE") != std::string::npos)
            return Base::number_float(value, text);
        Json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), kBigIntegerSubtype);
        return Base::binary(digits);
    }
    template <class Exception> bool parse_error(std::size_t position, const std::string &token, const Exception &ex)
    {
        // 406: "number overflow", a number no double holds.
        m_numberTooLarge = m_numberTooLarge || ex.id == 406;
        return Base::parse_error(position, token, ex);
    }
    bool numberTooLarge() const { return m_numberTooLarge; }

private:
    bool m_numberTooLarge = false;
};

bool holdsBigInteger(const Json &value)
{
    if (isBigInteger(value))
        return true;
    if (value.is_structured()) {
        for (const Json &inner : value) {
            if (holdsBigInteger(inner))
                return true;
        }
    }
    return false;
}

// Each big integer in `value` replaced by a text of its own (`mark` and its number), in
// `digits` the integers' texts in that order.
void markBigIntegers(Json &value, const std::string &mark, std::vector<std::string> &digits)
{
    if (isBigInteger(value)) {
        digits.push_back(bigIntegerText(value));
        value = mark + std::to_string(digits.size() - 1);
        return;
    }
    if (value.is_structured()) {
        for (Json &inner : value)
            markBigIntegers(inner, mark, digits);
    }
}

std::string dumped(const Json &value, int indent)
{
    if (!holdsBigInteger(value))
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    // The library writes no text of its own for a number: each one goes in as a text that
    // no value of the tree can hold (a random mark), and its quoted form is then replaced.
    const auto random = QRandomGenerator::global()->generate64();
    const std::string mark = "\x01"
                             "big-" +
                             std::to_string(random) + '-';
    Json copy = value;
    std::vector<std::string> digits;
    markBigIntegers(copy, mark, digits);
    std::string out = copy.dump(indent, ' ', false, Json::error_handler_t::replace);
    const std::string quotedMark = "\"\\u0001big-" + std::to_string(random) + '-';
    for (size_t at = out.find(quotedMark); at != std::string::npos; at = out.find(quotedMark, at)) {
        const size_t numberStart = at + quotedMark.size();
        const size_t close = out.find('"', numberStart); // the mark's closing quote
        const size_t k = std::stoul(out.substr(numberStart, close - numberStart));
        out.replace(at, close + 1 - at, digits[k]);
        at += digits[k].size();
    }
    return out;
}

} // namespace

bool isBigInteger(const Json &value)
{
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kBigIntegerSubtype;
}

std::string bigIntegerText(const Json &value)
{
    if (!isBigInteger(value))
        return {};
    const auto &bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
}

std::string compact(const Json &value)
{
    return dumped(value, -1);
}

std::string indented(const Json &value, int indent)
{
    return dumped(value, indent);
}

Json parseOutside(std::string_view text, ParseProblem &problem, const ReadLimits &limits)
{
    problem = beyondLimits(text, limits);
    if (problem != ParseProblem::None)
        return Json(Json::value_t::discarded);
    Json value;
    OutsideReader reader(value);
    const bool read = Json::sax_parse(text.begin(), text.end(), &reader) && !reader.is_errored();
    if (!read) {
        problem = reader.numberTooLarge() ? ParseProblem::NumberTooLarge : ParseProblem::NotJson;
        return Json(Json::value_t::discarded);
    }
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
    case ParseProblem::NumberTooLarge:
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
    case ParseProblem::NumberTooLarge:
        return QStringLiteral("%1 holds a number this tool cannot read").arg(what);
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
    if (isBigInteger(value))
        return true;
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
    if (isBigInteger(*v))
        return std::strtod(bigIntegerText(*v).c_str(), nullptr);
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
