// Fuzz target for what a monitor sends back: the body through decryptBody, and the reply
// text through the JSON reader and every record reader (identity, configuration with its
// cleaning, self-test result, raw readings). Readers may refuse input by throwing; any
// other way out (a crash, a sanitizer report, an exception of another kind) is a finding.
#include "models/dconfig.h"
#include "models/device.h"
#include "models/diagnostics.h"
#include "net/link_crypto.h"
#include "util/failure.h"
#include "util/json.h"

#include <QByteArray>
#include <cstdint>

namespace {

const LinkSecret &secret()
{
    static const LinkSecret s = [] {
        LinkSecret k;
        for (int i = 0; i < 16; ++i) {
            k.key[i] = static_cast<unsigned char>(i);
            k.iv[i] = static_cast<unsigned char>(16 + i);
        }
        return k;
    }();
    return s;
}

template <typename Read> void refusedOrRead(Read read)
{
    try {
        read();
    } catch (const Failure &) {
        // a refused reply: the documented way out
    }
}

void readAll(const Json &value)
{
    refusedOrRead([&] { (void)Device::fromJson(value); });
    refusedOrRead([&] {
        const Dconfig c = Dconfig::fromJson(value);
        (void)json::compact(c.toJson());
        (void)json::compact(c.toJsonCleaned(QStringLiteral("MR-410"), QStringLiteral("2.1.0")));
    });
    refusedOrRead([&] { (void)NetorkDiagnostics::fromJson(value).toJson(); });
    refusedOrRead([&] { (void)DebugData::fromJson(value); });
    (void)Device::parseSLife(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    refusedOrRead([&] { (void)decryptBody(bytes, secret()); });
    // Random cipher text almost never decrypts to JSON, so the readers also get the bytes
    // as the decrypted text itself, read as the tool reads every reply.
    json::ParseProblem problem;
    const Json reply = json::parseOutside(std::string_view(bytes.constData(), size_t(bytes.size())), problem);
    if (problem != json::ParseProblem::None)
        return 0;
    readAll(reply);
    if (reply.is_object()) {
        for (const auto &[key, value] : reply.items())
            readAll(value);
    }
    return 0;
}
