// Opens arbitrary bytes as a box file and reads every key. Built as a libFuzzer target
// with clang (scripts/fuzz-box) and, everywhere, as a replay driver that runs a
// deterministic set of damaged and random inputs (tests).
#include "db/box.h"
#include "db/devices.h"
#include "util/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = workDir().path();
    {
        QFile file(QDir(dir).filePath(QStringLiteral("fuzz.box")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        BoxStore store(dir);
        store.registerAdapter(std::make_unique<db::DeviceAdapter>());
        Box &box = store.openBox(QStringLiteral("fuzz"));
        for (const BoxKey &key : box.keys()) {
            try {
                box.get(key);
            } catch (const Failure &) {
            }
        }
        try {
            box.getMany(box.keys());
        } catch (const Failure &) {
        }
        // A repaired box must take a write and find it again.
        box.put(QStringLiteral("probe"), true);
        if (!box.get(QStringLiteral("probe")))
            __builtin_trap();
    } catch (const Failure &) {
    }
    return 0;
}

#ifdef BRV_LIBFUZZER
#include "db/box_codec.h"
#include <cstring>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// Mutates, then repairs the checksums of most frames: random bytes almost never carry a
// valid CRC, and without this the fuzzer would rarely get past the first frame into the
// value and record decoders.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 == 0)
        return size; // leave some damage as it is
    for (size_t pos = 0; pos + 4 <= size;) {
        const uint32_t length = boxframe::readLength(reinterpret_cast<const char *>(data + pos));
        if (length < boxframe::kMinLength || length > size - pos)
            break;
        const uint32_t crc = boxframe::crc(reinterpret_cast<const char *>(data + pos), length - 4);
        for (int i = 0; i < 4; ++i)
            data[pos + length - 4 + i] = uint8_t(crc >> (8 * i));
        pos += length;
    }
    return size;
}
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The store's repair messages would drown the fuzzer's own output.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    static int argc = 1;
    static char name[] = "box_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}
