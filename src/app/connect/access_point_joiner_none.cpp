#include "connect/access_point_joiner.h"

#include "util/failure.h"

namespace {

// Platforms whose Wi-Fi service the tool does not drive yet: no list is shown.
class NoJoiner : public AccessPointJoiner
{
public:
    QCoro::Task<std::optional<QList<VisibleNetwork>>> scan() override { co_return std::nullopt; }
    QCoro::Task<> join(VisibleNetwork) override
    {
        throw Failure(Failure::Kind::Connect, QStringLiteral("Joining a network is not available on this system"));
        co_return;
    }
};

} // namespace

std::unique_ptr<AccessPointJoiner> makeAccessPointJoiner()
{
    return std::make_unique<NoJoiner>();
}
