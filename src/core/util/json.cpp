#include "json.h"

#include <limits>

namespace json {

const char *typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a real number";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    }
    return "an unknown value";
}

void failWrongType(const char *key, const char *expected, const Json &value)
{
    throw Failure(Failure::Kind::Record,
                  QStringLiteral("\"%1\" should be %2 but is %3")
                      .arg(QString::fromUtf8(key), QString::fromUtf8(expected),
                           QString::fromUtf8(typeName(value))));
}

void failMissing(const char *key, const char *expected)
{
    throw Failure(Failure::Kind::Record,
                  QStringLiteral("\"%1\" is missing; it should be %2")
                      .arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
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

int64_t asInt64(const char *key, const Json &value)
{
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
