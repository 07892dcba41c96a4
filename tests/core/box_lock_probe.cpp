// Tries to open a box from a second process: prints "opened" and exits 0, or prints the
// failure and exits 1. With a third argument "churn" it then writes to the box until it is
// killed, printing "key n" after each write has completed (the counter per key only rises,
// across runs too), so that a test can kill it at any moment and check what it reported.
#include "db/box.h"
#include "util/failure.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    try {
        BoxStore store(QString::fromLocal8Bit(argv[1]));
        Box &box = store.openBox(QString::fromLocal8Bit(argv[2]));
        if (argc == 3) {
            std::puts("opened");
            return 0;
        }
        // Few keys, many rewrites: a compaction every few dozen writes.
        int64_t next = 0;
        for (const BoxKey &key : box.keys())
            next = std::max(next, std::get<int64_t>(*box.get(key)) + 1);
        for (int64_t n = next;; ++n) {
            const QString key = QStringLiteral("k%1").arg(n % 40);
            box.put(key, n);
            std::printf("%s %lld\n", qPrintable(key), static_cast<long long>(n));
            std::fflush(stdout);
        }
    } catch (const Failure &f) {
        std::puts(f.what());
        return 1;
    }
}
