#include "box_codec.h"

#include "util/failure.h"

#include <QStringDecoder>
#include <cstring>
#include <zlib.h>

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

enum TypeByte : uint8_t {
    Null = 0,
    Integer = 1,
    Real = 2,
    Boolean = 3,
    Text = 4,
    LocalDateTime = 16,
    DateTime = 18,
    FirstRecord = 32,
};

} // namespace

bool boxKeyLess(const BoxKey &a, const BoxKey &b)
{
    if (a.index() != b.index())
        return a.index() < b.index(); // integer keys first
    if (const auto *ia = std::get_if<uint32_t>(&a))
        return *ia < std::get<uint32_t>(b);
    return std::get<QString>(a) < std::get<QString>(b); // UTF-16 code units
}

QString boxKeyText(const BoxKey &key)
{
    if (const auto *i = std::get_if<uint32_t>(&key))
        return QString::number(*i);
    return std::get<QString>(key);
}

void BoxWriter::writeUint32(uint32_t v)
{
    char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    m_bytes.append(b, 4);
}

void BoxWriter::writeDouble(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char((bits >> (8 * i)) & 0xff);
    m_bytes.append(b, 8);
}

void BoxWriter::writeValue(const BoxValue &value)
{
    std::visit(
        [this](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                writeByte(Null);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                writeByte(Integer);
                writeDouble(double(v));
            } else if constexpr (std::is_same_v<T, double>) {
                writeByte(Real);
                writeDouble(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                writeByte(Boolean);
                writeByte(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, QString>) {
                const QByteArray utf8 = v.toUtf8();
                writeByte(Text);
                writeUint32(uint32_t(utf8.size()));
                m_bytes.append(utf8);
            } else if constexpr (std::is_same_v<T, QDateTime>) {
                writeByte(DateTime);
                writeDouble(double(v.toMSecsSinceEpoch()));
                writeByte(v.timeSpec() == Qt::UTC ? 1 : 0);
            } else if constexpr (std::is_same_v<T, BoxRecord>) {
                const RecordAdapter *adapter = m_adapters ? m_adapters(v.typeId) : nullptr;
                if (!adapter)
                    fail(QStringLiteral("Cannot write record type %1: it is not registered").arg(v.typeId));
                writeByte(uint8_t(FirstRecord + v.typeId));
                adapter->write(*this, v.value);
            }
        },
        value);
}

void BoxReader::need(qsizetype n) const
{
    if (n < 0 || m_size - m_pos < n)
        fail(QStringLiteral("Could not read value from box. Maybe your box is corrupted."));
}

uint8_t BoxReader::readByte()
{
    need(1);
    return uint8_t(m_data[m_pos++]);
}

uint32_t BoxReader::readUint32()
{
    need(4);
    const auto *p = reinterpret_cast<const unsigned char *>(m_data + m_pos);
    m_pos += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double BoxReader::readDouble()
{
    need(8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | uint8_t(m_data[m_pos + i]);
    m_pos += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

BoxValue BoxReader::readValue()
{
    const uint8_t type = readByte();
    switch (type) {
    case Null:
        return nullptr;
    case Integer: {
        const double d = readDouble();
        // Out-of-range doubles cannot become integers; keep them from undefined conversion.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            fail(QStringLiteral("Stored integer is out of range"));
        return int64_t(d);
    }
    case Real:
        return readDouble();
    case Boolean:
        return readByte() != 0;
    case Text: {
        const uint32_t n = readUint32();
        need(qsizetype(n));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(m_data + m_pos, qsizetype(n)));
        if (decoder.hasError())
            fail(QStringLiteral("Stored text is not valid UTF-8"));
        m_pos += n;
        return text;
    }
    case LocalDateTime:
    case DateTime: {
        const double ms = readDouble();
        const bool utc = type == DateTime && readByte() != 0;
        if (!(ms >= -9.2233720368547758e18 && ms < 9.2233720368547758e18))
            fail(QStringLiteral("Stored date-time is out of range"));
        return QDateTime::fromMSecsSinceEpoch(int64_t(ms), utc ? Qt::UTC : Qt::LocalTime);
    }
    default:
        break;
    }
    if (type >= FirstRecord) {
        const int id = type - FirstRecord;
        const RecordAdapter *adapter = m_adapters ? m_adapters(id) : nullptr;
        if (!adapter)
            fail(QStringLiteral("Record type %1 is not registered").arg(id));
        return BoxRecord{id, adapter->read(*this)};
    }
    fail(QStringLiteral("Unsupported value type %1 in box").arg(type));
}

namespace boxframe {

uint32_t crc(const char *data, qsizetype size)
{
    return uint32_t(::crc32(0L, reinterpret_cast<const Bytef *>(data), uInt(size)));
}

uint32_t readLength(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

QByteArray encodeKey(const BoxKey &key)
{
    QByteArray out;
    if (const auto *i = std::get_if<uint32_t>(&key)) {
        out.append(char(0));
        for (int s = 0; s < 32; s += 8)
            out.append(char((*i >> s) & 0xff));
        return out;
    }
    const QString &text = std::get<QString>(key);
    if (text.size() > 255)
        fail(QStringLiteral("Box key \"%1…\" is longer than 255 characters").arg(text.left(32)));
    out.append(char(1));
    out.append(char(text.size()));
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            fail(QStringLiteral("Box key \"%1\" has a character that is not Latin-1").arg(text));
        out.append(char(c.unicode()));
    }
    return out;
}

QByteArray build(const BoxKey &key, const std::optional<QByteArray> &valueBytes)
{
    const QByteArray k = encodeKey(key);
    const qsizetype length = 4 + k.size() + (valueBytes ? valueBytes->size() : 0) + 4;
    if (length > qsizetype(UINT32_MAX))
        fail(QStringLiteral("Value too large for a box"));
    BoxWriter w({});
    w.bytes().reserve(length);
    w.writeUint32(uint32_t(length));
    w.bytes().append(k);
    if (valueBytes)
        w.bytes().append(*valueBytes);
    w.writeUint32(crc(w.bytes().constData(), w.bytes().size()));
    return w.bytes();
}

ParseResult parse(const char *frame, qsizetype size, Parsed &out)
{
    if (size < qsizetype(kMinLength) + 1)
        return ParseResult::Damaged; // not even room for a key kind
    if (crc(frame, size - 4) != readLength(frame + size - 4))
        return ParseResult::Damaged;
    const qsizetype end = size - 4;
    const auto kind = uint8_t(frame[4]);
    qsizetype pos = 5;
    if (kind == 0) {
        if (pos + 4 > end)
            return ParseResult::Damaged;
        out.key = readLength(frame + pos);
        pos += 4;
    } else if (kind == 1) {
        if (pos + 1 > end)
            return ParseResult::Damaged;
        const int n = uint8_t(frame[pos++]);
        if (pos + n > end)
            return ParseResult::Damaged;
        out.key = QString::fromLatin1(frame + pos, n);
        pos += n;
    } else {
        return ParseResult::UnsupportedKey;
    }
    out.valueOffset = pos;
    out.valueSize = end - pos;
    return ParseResult::Ok;
}

} // namespace boxframe
