/*
 * Turns box keys and values into little-endian bytes and back, and wraps them in checksummed
 * frames. A value is a type byte followed by its payload; the writer appends to its own byte
 * array, while the reader moves a position through memory it does not own. Records are handed to
 * adapters that work on the same writer or reader, so they can nest further values. A frame is a
 * 4-byte length, the key, the value bytes and a CRC-32 of all before it: build() assembles one,
 * and parse() verifies the checksum before it locates key and value. Bad data throws a Failure in
 * the reader, whereas parse() and keyBytes() report it through their result.
 */
#include "box_codec.h"

#include "util/failure.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <cstring>
#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Being noreturn lets readValue() end in a call to this without a return statement.
[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

// These numbers are the stored format, so changing one makes existing boxes unreadable. Record
// types share the byte, starting at FirstRecord: typeId 3 is stored as 35.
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

// Must give the same order as keyBytesLess(), which compares the encoded form of the same keys.
bool boxKeyLess(const BoxKey &a, const BoxKey &b)
{
    if (a.index() != b.index())
        return a.index() < b.index(); // integer keys first
    if (const auto *ia = std::get_if<uint32_t>(&a))
        return *ia < std::get<uint32_t>(b);
    return std::get<QString>(a) < std::get<QString>(b); // UTF-16 code units
}

// The integer key 5 and the text key "5" give the same text, so the result does not identify a
// key.
QString boxKeyText(const BoxKey &key)
{
    if (const auto *i = std::get_if<uint32_t>(&key))
        return QString::number(*i);
    return std::get<QString>(key);
}

void BoxWriter::writeUint32(uint32_t v)
{
    // Shifting fixes the order as low byte first whatever the host's own order: 258 becomes 02 01
    // 00 00.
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

// A type without a branch here would still compile and write no bytes, so a new alternative of
// BoxValue needs its own branch, with matching cases in readValue() and skipValue().
void BoxWriter::writeValue(const BoxValue &value)
{
    std::visit(
        [this](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                writeByte(Null);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                writeByte(Integer);
                // Integers travel as doubles, which hold whole numbers exactly up to 2^53 in
                // magnitude; the type byte is what brings them back as integers.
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
                // The length counts UTF-8 bytes, not characters: "é" is stored with length 2.
                writeUint32(uint32_t(utf8.size()));
                m_bytes.append(utf8);
            } else if constexpr (std::is_same_v<T, QDateTime>) {
                writeByte(DateTime);
                writeDouble(double(v.toMSecsSinceEpoch()));
                // Only UTC is marked. A time in another zone keeps its instant but is read back in
                // the system zone.
                writeByte(v.timeSpec() == Qt::UTC ? 1 : 0);
            } else if constexpr (std::is_same_v<T, BoxRecord>) {
                // The lookup comes before the type byte is written, so an unregistered record adds
                // nothing of its own to the buffer. An empty lookup function counts as no adapter.
                const RecordAdapter *adapter = m_adapters ? m_adapters(v.typeId) : nullptr;
                if (!adapter)
                    fail(QStringLiteral("Cannot write record type %1: it is not registered").arg(v.typeId));
                // The sum must fit one byte, which limits typeId to 0 to 223.
                writeByte(uint8_t(FirstRecord + v.typeId));
                adapter->write(*this, v.value);
            }
        },
        value);
}

void BoxReader::need(qsizetype n) const
{
    // Comparing with the bytes left, rather than adding n to the position, cannot overflow. The
    // negative test catches a stored length that does not fit a 32-bit qsizetype.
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
    // Unsigned bytes keep values from 0x80 up from being sign-extended into the higher bits.
    const auto *p = reinterpret_cast<const unsigned char *>(m_data + m_pos);
    m_pos += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double BoxReader::readDouble()
{
    need(8);
    uint64_t bits = 0;
    // Starts at the highest byte, stored last, so that each shift makes room for the next lower
    // one.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | uint8_t(m_data[m_pos + i]);
    m_pos += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Leaves the position just behind the value, so consecutive values can be read by repeated calls.
// After a failure the position may lie inside the value.
BoxValue BoxReader::readValue()
{
    const uint8_t type = readByte();
    switch (type) {
    case Null:
        return nullptr;
    case Integer: {
        // The negated range test below also refuses NaN, for which both comparisons are false. The
        // upper bound is exclusive because 2^63 itself does not fit int64_t.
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
        // decode() converts lazily: storing the result as a QString is what runs the decoder, so
        // hasError() means something only after this line.
        QString text = decoder.decode(QByteArrayView(m_data + m_pos, qsizetype(n)));
        if (decoder.hasError())
            fail(QStringLiteral("Stored text is not valid UTF-8"));
        m_pos += n;
        return text;
    }
    case LocalDateTime:
    case DateTime: {
        const double ms = readDouble();
        // The older-style type byte 16 carries no zone flag. The short circuit leaves the
        // following byte unread for it, since that byte already belongs to the next value.
        const bool utc = type == DateTime && readByte() != 0;
        if (!(ms >= -9.2233720368547758e18 && ms < 9.2233720368547758e18))
            fail(QStringLiteral("Stored date-time is out of range"));
        if (utc)
            return QDateTime::fromMSecsSinceEpoch(int64_t(ms), Qt::UTC);
        // The system zone through Qt's own zone data: the C library's local-time functions
        // re-read the zone file on every call, which made reading a long history slow.
        static const QTimeZone local = QTimeZone::systemTimeZone();
        return QDateTime::fromMSecsSinceEpoch(int64_t(ms), local);
    }
    default:
        break;
    }
    if (type >= FirstRecord) {
        const int id = type - FirstRecord;
        const RecordAdapter *adapter = m_adapters ? m_adapters(id) : nullptr;
        if (!adapter)
            fail(QStringLiteral("Record type %1 is not registered").arg(id));
        // The adapter must consume exactly the bytes its write() produced, or the next value is
        // read from the wrong place.
        return BoxRecord{id, adapter->read(*this)};
    }
    fail(QStringLiteral("Unsupported value type %1 in box").arg(type));
}

// Checks sizes but not contents, so text that is skipped without complaint may still fail in
// readValue().
void BoxReader::skipValue()
{
    need(1);
    // Only peeks at the type byte, because readValue() in the default case has to read it again.
    const uint8_t type = uint8_t(m_data[m_pos]);
    switch (type) {
    case Null:
        m_pos += 1;
        return;
    case Integer:
    case Real:
        // One type byte and an 8-byte double; a DateTime below has a flag byte more, hence 10.
        need(9);
        m_pos += 9;
        return;
    case Boolean:
        need(2);
        m_pos += 2;
        return;
    case Text: {
        ++m_pos;
        const uint32_t n = readUint32();
        need(qsizetype(n));
        m_pos += n;
        return;
    }
    case LocalDateTime:
        need(9);
        m_pos += 9;
        return;
    case DateTime:
        need(10);
        m_pos += 10;
        return;
    default:
        // A record's length is not stored, so only its adapter can find the end. Unknown types
        // throw here as well.
        readValue();
    }
}

namespace boxframe {

namespace {

// CRC-32 (reflected polynomial 0xEDB88320, as zlib computes it) by slicing eight bytes at a
// time. zlib's own routine is tuned for long buffers; frames are a few hundred bytes, where
// this is about three times faster. The tests check it against zlib.
struct CrcTables {
    // t[0][i] is the CRC step for byte i; t[k][i] is the same byte followed by k zero bytes.
    uint32_t t[8][256];
    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            // For i = 128, seven shifts bring the bit down to 1 and the eighth step yields the
            // polynomial itself.
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
        }
    }
};

const CrcTables &crcTables()
{
    // Built on first use; C++ makes this initialisation happen once even with several threads.
    static const CrcTables tables;
    return tables;
}


// Takes and returns the inverted running state, so it can continue where crcFold() stopped; crc()
// does the inversions at both ends.
uint32_t crcTable(uint32_t c, const unsigned char *p, qsizetype size)
{
    const auto &t = crcTables().t;
    while (size >= 8) {
        uint32_t lo;
        uint32_t hi;
        // Frames may start at any address, and memcpy reads them without needing alignment.
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        // The first byte of the block has seven more behind it and so uses t[7]; the last has none
        // and uses t[0]. The old state touches only the first four bytes.
        c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0)
        c = t[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Carry-less multiplication folding (Intel, "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ"), with the bit-reflected constants of this polynomial. Takes the running
// (inverted) state and a length that is a multiple of 16, at least 64.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    // Multiplies the low halves and the high halves by their own constants, which moves x forward
    // over the data so that it can be combined with the block found there.
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

inline __m128i load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crcFold(uint32_t crc, const unsigned char *buf, qsizetype len)
{
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
    // The running state goes into the first four bytes, just as the table loop mixes it into lo.
    __m128i x1 = _mm_xor_si128(load(buf), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(buf + 16);
    __m128i x3 = load(buf + 32);
    __m128i x4 = load(buf + 48);
    buf += 64;
    len -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
    // Four lanes advance 64 bytes at once, independently of each other. Of 208 bytes, 64 are
    // loaded above, 128 are taken in two rounds here and the last 16 by the single-lane loop
    // below.
    while (len >= 64) {
        x1 = fold(x1, k, load(buf));
        x2 = fold(x2, k, load(buf + 16));
        x3 = fold(x3, k, load(buf + 32));
        x4 = fold(x4, k, load(buf + 48));
        buf += 64;
        len -= 64;
    }
    // The lanes lie 16 bytes apart, not 64, so merging them needs the other pair of constants; the
    // order x2, x3, x4 follows the data.
    k = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    while (len >= 16) {
        x1 = fold(x1, k, load(buf));
        buf += 16;
        len -= 16;
    }
    // 128 bits to 64.
    __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask);
    x1 = _mm_clmulepi64_si128(x1, k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
    x2b = _mm_and_si128(x1, mask);
    x2b = _mm_clmulepi64_si128(x2b, k, 0x10);
    x2b = _mm_and_si128(x2b, mask);
    x2b = _mm_clmulepi64_si128(x2b, k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

bool haveFold()
{
    // crcFold() is compiled for instructions that not every x86-64 processor has, so it may be
    // called only when this is true.
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}
#endif

} // namespace

// Empty input gives 0, as the two inversions cancel out.
uint32_t crc(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    uint32_t c = 0xFFFFFFFFu;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (size >= 64 && haveFold()) {
        // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and 4 are left to the
        // table. From 64 bytes up the result is at least 64, as crcFold() requires.
        const qsizetype folded = size & ~qsizetype(15);
        c = crcFold(c, p, folded);
        p += folded;
        size -= folded;
    }
#endif
    return crcTable(c, p, size) ^ 0xFFFFFFFFu;
}

// Reads any of a frame's 32-bit fields, the checksum and integer keys included; four bytes must be
// readable at p.
uint32_t readLength(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

QByteArray build(const BoxKey &key, const std::optional<QByteArray> &valueBytes)
{
    const QByteArray k = encodeKey(key);
    // The length counts itself and the checksum: an integer key with a 9-byte value gives 4 + 5 +
    // 9 + 4 = 22.
    const qsizetype length = 4 + k.size() + (valueBytes ? valueBytes->size() : 0) + 4;
    // Tested before the cast below, which would silently wrap a larger length.
    if (length > qsizetype(UINT32_MAX))
        fail(QStringLiteral("Value too large for a box"));
    BoxWriter w({});
    w.bytes().reserve(length);
    w.writeUint32(uint32_t(length));
    w.bytes().append(k);
    if (valueBytes)
        w.bytes().append(*valueBytes);
    // The checksum is computed before its own bytes are appended, so it covers the length, key and
    // value.
    w.writeUint32(crc(w.bytes().constData(), w.bytes().size()));
    return w.bytes();
}

// The integer 258 becomes 00 02 01 00 00, and the text "ab" becomes 01 02 61 62.
std::optional<std::string> keyBytes(const BoxKey &key)
{
    std::string out;
    if (const auto *i = std::get_if<uint32_t>(&key)) {
        out.push_back(char(0));
        for (int s = 0; s < 32; s += 8)
            out.push_back(char((*i >> s) & 0xff));
        return out;
    }
    const QString &text = std::get<QString>(key);
    // The text's length has to fit in a single byte.
    if (text.size() > 255)
        return std::nullopt;
    out.reserve(size_t(text.size()) + 2);
    out.push_back(char(1));
    out.push_back(char(text.size()));
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return std::nullopt;
        out.push_back(char(c.unicode()));
    }
    return out;
}

QByteArray encodeKey(const BoxKey &key)
{
    const auto bytes = keyBytes(key);
    // Only a text key can fail to encode, so taking the QString for the message is valid.
    if (!bytes)
        fail(QStringLiteral("Box key \"%1\" is longer than 255 characters or not Latin-1")
                 .arg(std::get<QString>(key).left(64)));
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

// Expects bytes as keyBytes() or parse() gives them, and does not check them. The text's length
// comes from the view's size, not from the length byte.
BoxKey keyFromBytes(std::string_view bytes)
{
    if (bytes.front() == 0)
        return readLength(bytes.data() + 1);
    return QString::fromLatin1(bytes.data() + 2, qsizetype(bytes.size() - 2));
}

bool keyBytesLess(std::string_view a, std::string_view b)
{
    if (a.front() != b.front())
        return a.front() < b.front(); // integer keys first
    // Integers must be decoded first: stored low byte first, 256 would otherwise sort before 1.
    // For texts the length byte is left out below, or "b" would come before "ab".
    if (a.front() == 0)
        return readLength(a.data() + 1) < readLength(b.data() + 1);
    // Latin-1 bytes compare like the UTF-16 code units of the same characters.
    return a.substr(2) < b.substr(2);
}

// Fills `out` only when it returns Ok. The key is a view into the frame and is valid only as long
// as that memory.
ParseResult parse(const char *frame, qsizetype size, Parsed &out)
{
    if (size < qsizetype(kMinLength) + 1)
        return ParseResult::Damaged; // not even room for a key kind
    // Checking this before the key means that UnsupportedKey is reported for an intact frame of an
    // unknown key kind, not for a damaged one.
    if (crc(frame, size - 4) != readLength(frame + size - 4))
        return ParseResult::Damaged;
    const qsizetype end = size - 4;
    const auto kind = uint8_t(frame[4]);
    qsizetype pos = 5;
    if (kind == 0) {
        if (pos + 4 > end)
            return ParseResult::Damaged;
        out.key = std::string_view(frame + 4, 5);
        pos += 4;
    } else if (kind == 1) {
        if (pos + 1 > end)
            return ParseResult::Damaged;
        const int n = uint8_t(frame[pos++]);
        if (pos + n > end)
            return ParseResult::Damaged;
        // The view includes the kind and length bytes: for "ab" it covers 4 bytes from offset 4,
        // and the value starts at offset 8.
        out.key = std::string_view(frame + 4, size_t(n) + 2);
        pos += n;
    } else {
        return ParseResult::UnsupportedKey;
    }
    out.valueOffset = pos;
    // In a 22-byte frame with an integer key, end is 18 and pos is 9, which leaves a value of 9
    // bytes.
    out.valueSize = end - pos;
    return ParseResult::Ok;
}

} // namespace boxframe
