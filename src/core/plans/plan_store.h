#pragma once

#include "db/box.h"
#include "plan.h"

#include <optional>
#include <vector>

// The plans in their own box, "plans": each plan's heading under "plan/<id>" and each of its
// rows under "row/<id>/<index>", so that a row's status is written alone; the last id given
// under "next-id". A row or heading that no longer reads is left out and printed, and the
// rest of the plan is kept.
namespace plans {

inline constexpr const char *kBox = "plans";

// Serialisers of a plan's heading (record type 10) and of one row (record type 11). Fields
// are numbered; numbers a version does not know are skipped, so a later one may add some.
class PlanAdapter : public ::RecordAdapter
{
public:
    static constexpr int kTypeId = 10;
    int typeId() const override { return kTypeId; }
    void write(BoxWriter &out, const std::any &value) const override;
    std::any read(BoxReader &in) const override;
};

class RowAdapter : public ::RecordAdapter
{
public:
    static constexpr int kTypeId = 11;
    int typeId() const override { return kTypeId; }
    void write(BoxWriter &out, const std::any &value) const override;
    std::any read(BoxReader &in) const override;
};

// A plan without its rows, for the list of plans.
struct Heading {
    uint32_t id = 0;
    QString name;
    uint32_t profileId = 0;
    QString profileName;
    QDateTime importedAt;
    QStringList extraColumns;
    int rows = 0;
    bool operator==(const Heading &) const = default;
};

// Every call runs its work on the store's worker and waits for it; throws Failure when the
// box cannot be read or written.
class PlanStore
{
public:
    // Registers the record types (the first time for a store) and opens the box (the first
    // time; a damaged tail is cut off then, as for every box). Call before each use from the
    // window's thread: it costs a turn of the worker once done.
    static void init(BoxStore &store);
    explicit PlanStore(BoxStore &store);

    // Stores a new plan under a new id, which it returns (and sets in `plan`).
    uint32_t add(Plan &plan);
    std::vector<Heading> list() const; // by import time, newest first
    std::optional<Plan> get(uint32_t id) const;
    void putRow(uint32_t id, size_t index, const Row &row, Durability durability = Durability::Buffered);
    void remove(uint32_t id);

private:
    BoxStore &m_store;
};

} // namespace plans
