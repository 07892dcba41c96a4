#pragma once

#include <QDateTime>
#include <QString>
#include <any>
#include <cstdint>
#include <variant>

// A value as a box holds it. Integers are stored as doubles on disk, so an integer above
// 2^53 does not come back exactly.
struct BoxRecord {
    int typeId = 0;  // registered record type, 0..223
    std::any value;  // what the type's adapter reads and writes
};

using BoxValue = std::variant<std::nullptr_t, int64_t, double, bool, QString, QDateTime, BoxRecord>;

// Keys are small unsigned integers or texts of at most 255 Latin-1 characters.
using BoxKey = std::variant<uint32_t, QString>;

// Integer keys first, in numeric order; then texts by UTF-16 code units, a prefix first.
bool boxKeyLess(const BoxKey &a, const BoxKey &b);
QString boxKeyText(const BoxKey &key); // for messages
