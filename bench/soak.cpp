// Soak run: many exchanges through the device operations against simulated monitors that
// misbehave at random (refused connections, stalls, HTTP 500, bodies of bad length,
// garbage), all in this process. Reports failures by kind, the longest exchange, and the
// resident memory after the first 100 exchanges and at the end.
//
//     build/bin/soak [exchanges]      (default 2000)
// Built with -fsanitize=address (see README) it also checks for leaks at exit.
#include "await_task.h"
#include "net/device_api.h"
#include "sim_server.h"
#include "util/failure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Resident size comes from the second field of statm, which counts pages, so it is scaled by the
// page size in KiB: with 4096-byte pages, 5000 pages give 5000 * 4 = 20000. The result is -1 when
// the file cannot be opened or has fewer than two fields.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Each call builds the same bytes, so a simulator and the link that talks to it hold equal secrets
// without sharing an object.
LinkSecret secret()
{
    LinkSecret s;
    for (int i = 0; i < 16; ++i) {
        s.key[i] = static_cast<unsigned char>(3 * i + 1);
        s.iv[i] = static_cast<unsigned char>(5 * i + 2);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and the lower bound of 1 turns that, 0 and negative
    // counts into a single exchange.
    const int exchanges = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const TimeLimits limits{300ms, 300ms, 300ms, 300ms};

    // One well-behaved monitor and one per kind of fault.
    const std::vector<std::optional<SimFault>> kinds = {std::nullopt,        SimFault::Refuse,    SimFault::Stall,
                                                        SimFault::Status500, SimFault::BadLength, SimFault::Garbage};
    // The order of these three vectors matters: locals are destroyed in reverse, so each api goes
    // before the link it was made from, and the links before the simulators. Holding pointers also
    // keeps every link at its address while the vectors grow.
    std::vector<std::unique_ptr<SimServer>> sims;
    std::vector<std::unique_ptr<DeviceLink>> links;
    std::vector<std::unique_ptr<DeviceApi>> apis;
    for (const auto &kind : kinds) {
        SimOptions options;
        options.secret = secret();
        options.identity = defaultSimIdentity();
        options.diagnosticResult = defaultSimDiagnosticResult();
        options.diagnosticPolls = 1;
        options.reading = Json::parse(R"({"ts":1700000000,"rpm25":12,"rco2":600})");
        // The well-behaved monitor is the one whose kind is empty: its fault table gets no entry.
        if (kind)
            options.faults.insert(QString(), *kind);
        sims.push_back(std::make_unique<SimServer>(std::move(options)));
        // Port 0 lets the system pick a free port, so listening has to come before port() is read
        // for the link's endpoint.
        sims.back()->listen(QHostAddress::LocalHost, 0);
        links.push_back(
            std::make_unique<DeviceLink>(Endpoint{QStringLiteral("127.0.0.1"), sims.back()->port()}, limits, secret()));
        apis.push_back(std::make_unique<DeviceApi>(*links.back()));
    }

    // A fixed seed makes the choice of monitor and operation the same in each run. Every exchange
    // draws twice, first the monitor and then the operation, so an extra draw in between would
    // change the whole sequence.
    std::mt19937 random(1215);
    std::map<std::string, int> outcomes;
    qint64 longest = 0;
    long afterWarmUp = -1;
    const Dconfig dconfig = Dconfig::fromJson(defaultSimIdentity()["dconfig"]);
    // Keep stdout for the report; the operations print their own lines there.
    std::FILE *report = fdopen(dup(fileno(stdout)), "w");
    // The report stream must already hold its duplicate of the descriptor here; after this line,
    // printing to stdout goes to /dev/null.
    std::freopen("/dev/null", "w", stdout);
    for (int i = 0; i < exchanges; ++i) {
        const size_t which = random() % apis.size();
        const DeviceApi &api = *apis[which];
        QElapsedTimer clock;
        clock.start();
        try {
            switch (random() % 6) {
            case 0:
                awaitTask(api.getDevice());
                break;
            case 1:
                awaitTask(api.saveDconfig(QStringLiteral("MR-410"), QStringLiteral("2.2.2"), dconfig));
                break;
            case 2:
                awaitTask(api.resetCO2());
                break;
            case 3:
                awaitTask(api.startDiagnostic());
                break;
            case 4:
                awaitTask(api.getDiagnostic());
                break;
            default:
                awaitTask(api.debugData());
                break;
            }
            outcomes["ok"]++;
        } catch (const Failure &f) {
            // Indexed by the numeric value of the failure's kind, so the order has to follow that
            // enumeration and the bound of 11 below has to follow the length of this table.
            static const char *names[] = {"connect",       "connect time-out", "send time-out", "head time-out",
                                          "body time-out", "HTTP status",      "protocol",      "decrypt",
                                          "reply",         "record",           "version"};
            const int k = int(f.kind());
            outcomes[std::string("failed: ") + (k >= 0 && k < 11 ? names[k] : "other kind")]++;
        } catch (const std::exception &e) {
            // The message is part of the key, so exceptions with different texts get lines of
            // their own in the report.
            outcomes[std::string("other: ") + e.what()]++;
        }
        // Placed after the handlers so that failed exchanges are timed too; those are the ones
        // that run into the limits.
        longest = std::max(longest, clock.elapsed());
        // Index 99 is the 100th exchange. A shorter run never gets here, afterWarmUp stays -1, and
        // the report gives only the final figure.
        if (i == 99)
            afterWarmUp = residentKiB();
    }
    const long atEnd = residentKiB();
    std::fprintf(report, "%d exchanges; longest %lld ms (limits 4 x 300 ms)\n", exchanges,
                 static_cast<long long>(longest));
    for (const auto &[what, count] : outcomes)
        std::fprintf(report, "  %-24s %d\n", what.c_str(), count);
    if (afterWarmUp >= 0)
        std::fprintf(report, "resident memory: %ld KiB after 100, %ld KiB at the end (growth %ld KiB)\n", afterWarmUp,
                     atEnd, atEnd - afterWarmUp);
    else
        std::fprintf(report, "resident memory: %ld KiB at the end\n", atEnd);
    std::fclose(report);
    return 0;
}
