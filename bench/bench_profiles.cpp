// Applying a profile to a monitor's editor and building the review of the changes: the
// profile read from its box, numbered for its next monitor, put into the editor state
// with the monitor's gating, then compared with the monitor's configuration.
#include "profiles/apply.h"
#include "profiles/profile_store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

profiles::Profile fullProfile()
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 2");
    SetupState s;
    s.ssid = QStringLiteral("site-net");
    s.wifiDhcp = false;
    s.wifiSubmask = QStringLiteral("255.255.255.0");
    s.wifiGateway = QStringLiteral("10.0.0.1");
    s.brokerUri = QStringLiteral("broker.example");
    s.mqttUsername = QStringLiteral("fleet");
    s.tlsEnable = true;
    s.tlsServerCertificate = QStringLiteral("-----BEGIN CERTIFICATE-----\n") + QString(1500, u'A') +
                             QStringLiteral("\n-----END CERTIFICATE-----");
    for (const QString &field : profiles::profileFields())
        p.values.insert(field, s.value(field));
    p.numbering.deviceName = QStringLiteral("Level 2 - {n:03}");
    p.numbering.modbus = profiles::Sequence{10, 1};
    p.numbering.bacnetId = profiles::Sequence{5000, 1};
    p.numbering.wifiIp = profiles::AddressSequence{QStringLiteral("10.0.0.20"), 1};
    p.numbering.next = 42;
    return p;
}

void applyAndReview(benchmark::State &state)
{
    QTemporaryDir dir;
    BoxStore box(dir.path());
    ProfileStore store(box);
    const uint32_t id = store.add(fullProfile());
    ::Device device;
    device.dmodel = QStringLiteral("MR-410");
    device.dfwv = QStringLiteral("2.1.3");
    device.dethmac = QStringLiteral("a1b2c3d4e5f7");
    SetupState monitor;
    monitor.ssid = QStringLiteral("old");
    for (auto _ : state) {
        const auto entry = store.get(id);
        const auto values = profiles::valuesForNext(entry->profile);
        SetupState next = monitor;
        profiles::applyValues(next, std::get<QVariantMap>(values), device);
        const auto rows = profiles::reviewChanges(monitor, next, device);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(applyAndReview)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
