// Replays inputs through the reply fuzz target: the files named on the command line or,
// without arguments, a fixed set made from valid replies by cutting and flipping bytes,
// the same replies encrypted, and random inputs. With --seeds DIR it writes seed inputs
// instead. Exits non-zero only if the target crashes.
#include "net/link_crypto.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

// The target has C linkage, so this declaration needs it too, or the link fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void run(const QByteArray &bytes)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

// Adjacent raw strings with no comma between them join into one reply, so these nine literals make
// five seeds. Some fields hold odd values on purpose of reach, such as a null entry and a text
// "life" inside "slife".
std::vector<QByteArray> seeds()
{
    return {
        R"({"key":"k","resp":{"dudid":"U1","dsn":"S","dmodel":"mr-410","dmac":"a1b2c3d4e5f6","dethmac":null,)"
        R"("dfwv":"2.2.2","slife":[{"life":87,"type":"pm"},null,{"life":"x"}],"dconfig":{"dwifi":{"networks":)"
        R"([{"ssid":"O","security":"wep","hidden_ssid":false}],"static":{"ip":"1","submask":"2","gateway":"3"},)"
        R"("passwords":{"O":{"plaintext":"p"}}},"dethernet":{"static":null},"dbroker_port":1883,)"
        R"("preferred_connection":2,"bacnet":{"dbacnet_id":5},"dmqtt2nd":{"format":2}}}})",
        R"({"resp":{"autotest_resp":{"ntp":{"c":0,"h":"pool","p":123},"wifi":{"ssid":"O","pwd":"x",)"
        R"("mqtt0":{"c":3},"dl":{"c":0}},"eth":{"ip":null}}}})",
        R"({"resp":{"ts":1700000000,"rpm25":12,"rtvoc":3.5,"sgp_exists":true,"rco2":null}})",
        R"({"resp":{"dconfig":"ok"}})",
        R"({"resp":{"dapoff":1}})",
    };
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--seeds") {
        // Opening a file for writing does not create its folder, so the folder is made first.
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        int n = 0;
        for (const QByteArray &s : seeds()) {
            QFile f(QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("seed%1").arg(n++)));
            if (f.open(QIODevice::WriteOnly))
                f.write(s);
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
    // The same bytes as secret() in the fuzz target: 0 to 15 for the key, 16 to 31 for the IV. If
    // the two drift apart, the encrypted seeds no longer decrypt there.
    LinkSecret secret;
    for (int i = 0; i < 16; ++i) {
        secret.key[i] = static_cast<unsigned char>(i);
        secret.iv[i] = static_cast<unsigned char>(16 + i);
    }
    // A fixed seed gives the same random inputs on each run, so a crash can be repeated.
    std::mt19937 random(20261215);
    int inputs = 0;
    for (const QByteArray &seed : seeds()) {
        run(seed);
        run(encryptBody(QString::fromUtf8(seed), secret));
        // The first cut is the empty input. The step of 7 also moves the flipped bit: bytes 0, 7
        // and 14 lose bits 0, 7 and 6, and eight steps go through all eight bits.
        for (qsizetype cut = 0; cut < seed.size(); cut += 7) {
            run(seed.left(cut));
            QByteArray flipped = seed;
            flipped[cut] = char(flipped[cut] ^ (1 << (cut % 8)));
            run(flipped);
            inputs += 2;
        }
    }
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes(qsizetype(random() % 200), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        run(bytes);
    }
    // Two runs per cut are counted in the loop; the 2000 random ones and the plain and encrypted
    // run of each seed are added here.
    std::printf("reply_fuzz_replay: %d inputs, no crash\n", inputs + 2000 + int(seeds().size()) * 2);
    return 0;
}
