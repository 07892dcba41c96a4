// Replays inputs through the box fuzz target: the files named on the command line, or,
// without arguments, a fixed set made from a valid box by cutting and flipping bytes, plus random inputs. With --seeds DIR it writes seed inputs instead. Exits non-zero only if the target crashes.
#include "db/box_codec.h"
#include "db/devices.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

void run(const QByteArray &bytes)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

QByteArray validBox()
{
    QByteArray file;
    db::DeviceAdapter adapter;
    BoxWriter device([&](int id) -> const RecordAdapter * { return id == 1 ? &adapter : nullptr; });
    device.writeValue(BoxRecord{1, db::Device{QStringLiteral("P"), QStringLiteral("N"), QDateTime::currentDateTime(),
                                              QStringLiteral("U"), QStringLiteral("M"), QStringLiteral("S"),
                                              QStringLiteral("A1"), std::nullopt}});
    file += boxframe::build(QStringLiteral("dev"), device.bytes());
    BoxWriter utc({});
    utc.writeValue(QDateTime::currentDateTimeUtc());
    file += boxframe::build(QStringLiteral("t"), utc.bytes());
    for (int i = 0; i < 12; ++i) {
        BoxWriter w({});
        w.writeValue(i % 2 ? BoxValue(QStringLiteral("value %1").arg(i)) : BoxValue(int64_t(i)));
        file += boxframe::build(QStringLiteral("k%1").arg(i % 5), w.bytes());
    }
    file += boxframe::build(QStringLiteral("k1"), std::nullopt);
    file += boxframe::build(uint32_t(42), QByteArray::fromHex("0301"));
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 3 && QByteArray(argv[1]) == "--seeds") {
        // Seeds for the fuzzer: a valid box and a few cut versions of it.
        const QByteArray base = validBox();
        for (int i = 0; i < 4; ++i) {
            QFile f(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/seed%1").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(base.left(base.size() * (4 - i) / 4));
        }
        return 0;
    }
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            QFile f(QString::fromLocal8Bit(argv[i]));
            if (f.open(QIODevice::ReadOnly))
                run(f.readAll());
        }
        return 0;
    }
    const QByteArray base = validBox();
    std::mt19937 random(20261215);
    int runs = 0;
    for (qsizetype at = 0; at <= base.size(); ++at, ++runs)
        run(base.left(at));
    for (qsizetype at = 0; at < base.size(); ++at, ++runs) {
        QByteArray flipped = base;
        flipped[at] = char(flipped[at] ^ (1 << (random() % 8)));
        run(flipped);
    }
    for (int i = 0; i < 500; ++i, ++runs) {
        QByteArray bytes(qsizetype(random() % 300), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        if (i % 2)
            bytes.prepend(base.left(qsizetype(random() % base.size())));
        run(bytes);
    }
    std::fprintf(stderr, "box_fuzz_replay: %d inputs, no crash\n", runs);
    return 0;
}
