// Tries to open a box from a second process: prints "opened" and exits 0, or prints the
// failure and exits 1.
#include "db/box.h"
#include "util/failure.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    try {
        BoxStore store(QString::fromLocal8Bit(argv[1]));
        store.openBox(QString::fromLocal8Bit(argv[2]));
        std::puts("opened");
        return 0;
    } catch (const Failure &f) {
        std::puts(f.what());
        return 1;
    }
}
