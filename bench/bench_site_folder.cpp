// A shared site folder at the size of a large building commissioned by three technicians:
// three computers' files of 5,000 written monitors each, every record with a full
// configuration (a 1.5 kB certificate included). Timed: the read of the whole folder into
// the team's union (files, index of unique values, plan rows, conflicts) as the running tool
// does it, on the share's own thread, from the change told to the union in the window's
// hands; and how long the window's thread went without running meanwhile (a timer ticks
// there every 2 ms), which says whether the read held it.
#include "history/site_share.h"
#include "bench_monitors.h"
#include "setup/setup_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kComputers = 3;
constexpr int kPerComputer = 5000;
constexpr int kRuns = 15;

::Device monitor(int n)
{
    return bench::monitor(n);
}

// 200 monitors a project, as many as a bus takes with room to spare.
SetupState configuration(int n)
{
    return bench::configuration(n, QStringLiteral("Tower %1").arg(n / 200), 1 + n % 200);
}

// One computer's file, written frame by frame as its own file writes them, without a sync
// per frame (the content is the same; only the fixture is faster to make).
void writeComputer(const QString &folder, const QString &computer, int first)
{
    static const commissioning::RecordAdapter record;
    static const site::EntryAdapter entry;
    const AdapterLookup lookup = [](int id) -> const RecordAdapter * {
        return id == commissioning::RecordAdapter::kTypeId ? static_cast<const RecordAdapter *>(&record)
               : id == site::EntryAdapter::kTypeId         ? &entry
                                                           : nullptr;
    };
    QByteArray bytes;
    const QDateTime start(QDate(2026, 5, 6), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < kPerComputer; ++i) {
        const int n = first + i;
        const ::Device d = monitor(n);
        const SetupState s = configuration(n);
        site::Entry e;
        e.kind = site::Entry::Kind::Write;
        e.computer = computer;
        e.computerName = QStringLiteral("laptop-") + computer.left(4);
        e.at = start.addSecs(n);
        e.plan = QStringLiteral("Tower.plan.csv");
        e.row = n + 2;
        e.record = commissioning::recordOf(d, s.project, s.deviceName, QStringLiteral("Tower"), {},
                                           s.toDconfig().toJsonCleaned(d.dmodel, d.dfwv), e.at);
        BoxWriter writer(lookup);
        writer.writeValue(BoxRecord{site::EntryAdapter::kTypeId, e});
        bytes += boxframe::build(uint32_t(i + 1), writer.bytes());
    }
    QFile f(QDir(folder).filePath(site::fileNameOf(computer)));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
}

// CPU time of the whole process (every thread), in milliseconds: on a busy machine the
// wall time mostly says how long the reading thread waited for a core.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A folder given on the command line keeps the fixture for the next run (profiling).
    QTemporaryDir temporary;
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    const QString ids[kComputers] = {QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
                                     QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
                                     QStringLiteral("cccccccccccccccccccccccccccccccc")};
    for (int c = 0; c < kComputers; ++c) {
        if (!QFile::exists(dir.filePath(site::fileNameOf(ids[c]))))
            writeComputer(dir.path(), ids[c], c * kPerComputer);
    }
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(dir.path()).entryInfoList(QDir::Files))
        bytes += f.size();
    std::printf("site folder: %d computers x %d records, %.1f MB\n", kComputers, kPerComputer, double(bytes) / 1e6);

    // The read alone, on this thread: its own processor time, which the load of the machine
    // changes least.
    {
        std::vector<double> threadCpu;
        for (int run = 0; run < 5; ++run) {
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            const site::Snapshot s = site::readFolder(dir.path());
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            threadCpu.push_back(double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
        }
        std::printf("readFolder on one thread, its processor time (freeing included): median %.1f ms\n",
                    median(threadCpu));
    }

    // The tool as it starts sharing the folder, each run afresh: a fourth computer, this one,
    // whose own file is empty.
    const QString own = dir.filePath(site::fileNameOf(QStringLiteral("dddddddddddddddddddddddddddddddd")));
    std::vector<double> reads;
    std::vector<double> gaps;
    std::vector<double> cpu;
    double cpuStart = 0;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    size_t monitors = 0;
    for (int run = 0; run < kRuns; ++run) {
        site::Share share([] { return QStringLiteral("dddddddddddddddddddddddddddddddd"); }, QStringLiteral("bench"));
        share.setTiming(0, 3600000);
        QObject::connect(&share, &site::Share::changed, [&] {
            if (share.snapshot()->monitors() == 0)
                return;
            reads.push_back(double(clock.nsecsElapsed()) / 1e6);
            cpu.push_back(processCpuMs() - cpuStart);
            gaps.push_back(double(longestGap) / 1e6);
            monitors = share.snapshot()->monitors();
            app.quit();
        });
        clock.start();
        cpuStart = processCpuMs();
        lastTick = 0;
        longestGap = 0;
        share.setFolder(dir.path());
        app.exec();
    }

    // The common case afterwards: the synchroniser delivers one more write of one computer,
    // and only that file is read again.
    std::vector<double> rereads;
    {
        site::Share share([] { return QStringLiteral("dddddddddddddddddddddddddddddddd"); }, QStringLiteral("bench"));
        share.setTiming(0, 3600000);
        size_t expected = 0;
        QObject::connect(&share, &site::Share::changed, [&] {
            if (share.snapshot()->monitors() < expected || expected == 0)
                return;
            rereads.push_back(double(clock.nsecsElapsed()) / 1e6);
            app.quit();
        });
        expected = 1;
        clock.start();
        share.setFolder(dir.path());
        app.exec();
        rereads.clear();
        for (int run = 0; run < kRuns; ++run) {
            expected = share.snapshot()->monitors() + 1;
            site::OwnFile other(dir.path(), ids[1], QStringLiteral("laptop-bbbb"));
            site::Entry e;
            e.kind = site::Entry::Kind::Write;
            e.at = QDateTime::currentDateTimeUtc();
            e.record = commissioning::recordOf(monitor(900000 + run), QStringLiteral("Annex"), QStringLiteral("Annex"),
                                               {}, {}, configuration(900000 + run).toDconfig().toJsonCleaned(
                                                           QStringLiteral("MR-410"), QStringLiteral("2.2.2")),
                                               e.at);
            clock.start();
            other.append(e);
            share.changedOnDisk();
            app.exec();
        }
    }
    QFile::remove(own);
    std::printf("union of %zu monitors\n", monitors);
    std::printf("read of the folder, change told to union shown: median %.1f ms, min %.1f, max %.1f (%d runs)\n",
                median(reads), *std::min_element(reads.begin(), reads.end()),
                *std::max_element(reads.begin(), reads.end()), kRuns);
    std::printf("read again after one more write of one computer: median %.1f ms (%d runs)\n", median(rereads),
                kRuns);
    std::printf("processor time of the read (every thread): median %.1f ms\n", median(cpu));
    std::printf("window's thread, longest time without running meanwhile: median %.1f ms, max %.1f\n", median(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
    return median(reads) < 300.0 ? 0 : 1;
}
