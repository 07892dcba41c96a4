// Speed of the device link: the cipher, a whole get-device exchange against the simulated
// monitor on loopback, and reading a full identity reply.
//
//   build/bin/bench_link --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include "await_task.h"
#include "deployment/deployment.h"
#include "net/device_api.h"
#include "net/link_crypto.h"

#include <QCoreApplication>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

namespace {

// Loads deployment.json from the build's binary directory and returns the link secret by value, as
// the Deployment is local. Without a secret, qFatal ends the whole run and prints the load
// problem, so callers need no check.
LinkSecret benchSecret()
{
    const Deployment d = Deployment::load(QStringLiteral(BRV_BIN_DIR "/deployment.json"));
    if (!d.link)
        qFatal("%s", qPrintable(d.linkProblem));
    return *d.link;
}

void BM_EncryptDecrypt2KiB(benchmark::State &state)
{
    const LinkSecret secret = benchSecret();
    // 53 characters before the filler, 1984 of filler and 2 after make 2039, just under 2 KiB. All
    // are ASCII, so the QString's length is also its UTF-8 byte count.
    const QString command = QStringLiteral("{\"key\":\"0123456789abcdef0123456789abcdef\",\"dconfig\":\"")
                            + QString(2048 - 64, u'x') + QStringLiteral("\"}");
    for (auto _ : state) {
        const QByteArray body = encryptBody(command, secret);
        benchmark::DoNotOptimize(decryptBody(body, secret));
    }
    // Each iteration passes the command through the cipher twice, once each way, hence the factor
    // 2: 4078 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * command.size() * 2);
}
BENCHMARK(BM_EncryptDecrypt2KiB);

// In a raw string the \n inside the certificate stays a backslash and an n, which the JSON parser
// turns into a line break. The real line breaks fall between tokens, where JSON ignores them.
const char *kIdentityReply = R"j({"resp":{"dudid":"SIM00A1B2C3D4E5F6","dsn":"MR410-2026-000123","dmodel":"MR-410",
"dmac":"a1b2c3d4e5f6","dethmac":"a1b2c3d4e5f7","dfwv":"2.2.2",
"slife":[{"life":87,"type":"pms5003"},{"life":64.5,"type":"sgp40"},{"life":99,"type":"scd30"}],
"dconfig":{"dwifi":{"networks":[{"ssid":"Office","security":"wpa2_psk","hidden_ssid":false},
{"ssid":"Lab","security":"wpawpa2_psk","hidden_ssid":true}],"static":{"ip":"10.0.0.5","submask":"255.255.255.0",
"gateway":"10.0.0.1"},"passwords":{"Office":{"plaintext":"correct horse"},"Lab":{"plaintext":"battery staple"}}},
"dethernet":{"static":{"ip":"10.0.1.5","submask":"255.255.255.0","gateway":"10.0.1.1","dns":"10.0.1.2"}},
"dbroker_uri":"mqtts://broker.example.invalid","dbroker_port":8883,"dbroker_ssl":true,"dbroker_freq_sec":60,
"dname":"Room 12","dmodbus":12,"dmodbus_rate":19200,"dmodbus_parity":2,"daqi_std":"us","dpm25_aqi_enabled":true,
"dtvoc_aqi_enabled":true,"dco2_aqi_enabled":true,"dco_aqi_enabled":false,"dhcho_aqi_enabled":true,"dstandby":false,
"preferred_connection":1,"dauto_reboot_primary_mqtt":true,"bacnet":{"dbacnet_id":1234,"dbacnet_port":47808},
"dmqtt2nd":{"tls_enable":true,"tls_server_certificate":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
"username":"user","password":"secret","format":2,"topic_data":"site/data","topic_info":"site/info"}}}})j";

void BM_DeviceFromJson(benchmark::State &state)
{
    // Parsed once, outside the loop, so that only the conversion to a Device is timed.
    const Json reply = Json::parse(kIdentityReply);
    for (auto _ : state)
        benchmark::DoNotOptimize(Device::fromJson(reply["resp"]));
}
BENCHMARK(BM_DeviceFromJson);

void BM_ParseReplyAndDeviceFromJson(benchmark::State &state)
{
    const QString text = QString::fromUtf8(kIdentityReply);
    // Here parsing is inside the loop; the difference from BM_DeviceFromJson is roughly the cost
    // of parseReply.
    for (auto _ : state)
        benchmark::DoNotOptimize(Device::fromJson(parseReply(text)["resp"]));
}
BENCHMARK(BM_ParseReplyAndDeviceFromJson);

void BM_GetDeviceExchange(benchmark::State &state)
{
    QProcess sim;
    sim.setProgram(QStringLiteral(BRV_SIM_PATH));
    sim.start();
    // The simulator's first output carries its port, so nothing can connect before it arrives.
    if (!sim.waitForStarted() || !sim.waitForReadyRead(10000)) {
        state.SkipWithError("brv-monitor-sim did not start");
        return;
    }
    const QByteArray line = sim.readLine().trimmed();
    // Takes the digits after the last colon: a line ending in ":40123" gives 40123.
    const quint16 port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    const DeviceLink link(Endpoint{QStringLiteral("127.0.0.1"), port}, TimeLimits{}, benchSecret());
    const DeviceApi api(link);
    // The endpoint line of every exchange would drown the report.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, since freopen closes the one stdout holds.
    const int saved = dup(STDOUT_FILENO);
    if (!std::freopen("/dev/null", "w", stdout))
        qFatal("cannot silence stdout");
    for (auto _ : state)
        benchmark::DoNotOptimize(awaitTask(api.getDevice()));
    // Flush while stdout still points at /dev/null; text left in the buffer would otherwise come
    // out in the report after dup2.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    sim.kill();
    sim.waitForFinished();
}
// Wall time, because much of an exchange is spent waiting for the simulator's process, which this
// thread's CPU time leaves out.
BENCHMARK(BM_GetDeviceExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs, as the exchange needs Qt's event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
