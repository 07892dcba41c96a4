#pragma once

#include "box_value.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class BoxReader;
class BoxWriter;

// Serialiser of one record type (type byte 32 + typeId).
class RecordAdapter
{
public:
    virtual ~RecordAdapter() = default;
    virtual int typeId() const = 0;
    virtual void write(BoxWriter &out, const std::any &value) const = 0;
    virtual std::any read(BoxReader &in) const = 0;
};

// Finds the adapter of a registered record type, or nullptr.
using AdapterLookup = std::function<const RecordAdapter *(int typeId)>;

class BoxWriter
{
public:
    explicit BoxWriter(AdapterLookup adapters) : m_adapters(std::move(adapters)) {}
    void writeByte(uint8_t b) { m_bytes.append(char(b)); }
    void writeUint32(uint32_t v);
    void writeDouble(double v);
    void writeValue(const BoxValue &value);
    const QByteArray &bytes() const { return m_bytes; }
    QByteArray &bytes() { return m_bytes; }

private:
    AdapterLookup m_adapters;
    QByteArray m_bytes;
};

class BoxReader
{
public:
    BoxReader(const char *data, qsizetype size, AdapterLookup adapters)
        : m_data(data), m_size(size), m_adapters(std::move(adapters)) {}
    uint8_t readByte();
    uint32_t readUint32();
    double readDouble();
    BoxValue readValue();
    // Steps over a value without decoding it (a record is read, and dropped).
    void skipValue();
    bool atEnd() const { return m_pos >= m_size; }

private:
    void need(qsizetype n) const;
    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    AdapterLookup m_adapters;
};

namespace boxframe {

inline constexpr uint32_t kMinLength = 8;

uint32_t crc(const char *data, qsizetype size);
// A whole frame: length, key, value (none for a deletion), checksum.
QByteArray build(const BoxKey &key, const std::optional<QByteArray> &valueBytes);
QByteArray encodeKey(const BoxKey &key);

// The key as it stands in a frame: kind byte, then the integer's 4 bytes or the text's
// length byte and Latin-1 bytes. Nullopt for a text that cannot be a key.
std::optional<std::string> keyBytes(const BoxKey &key);
BoxKey keyFromBytes(std::string_view bytes);
// Key order on those bytes (see boxKeyLess).
bool keyBytesLess(std::string_view a, std::string_view b);

struct Parsed {
    std::string_view key; // as keyBytes() gives it, pointing into the frame
    qsizetype valueOffset = 0; // within the frame
    qsizetype valueSize = 0;   // 0: a deletion frame
};

enum class ParseResult { Ok, Damaged, UnsupportedKey };
// Checks the checksum and reads the key of a complete frame of `size` bytes.
ParseResult parse(const char *frame, qsizetype size, Parsed &out);

uint32_t readLength(const char *p);

} // namespace boxframe
