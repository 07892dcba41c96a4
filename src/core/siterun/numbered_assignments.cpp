/*
 * Hands out the profile's next number with its values and moves the counter on only when a write
 * is reported, so a failed number is given again.
 */
#include "numbered_assignments.h"

namespace siterun {

NumberedAssignments::NumberedAssignments(profiles::Profile profile, Keep keep)
    : m_profile(std::move(profile)), m_keep(std::move(keep))
{
}

// Both ends count: with next at kLastNumber, one number is left. Only the exhausted flag can say
// zero then, as next never moves past the last number.
int64_t NumberedAssignments::left() const
{
    const profiles::Numbering &n = m_profile.numbering;
    return n.exhausted ? 0 : profiles::kLastNumber - n.next + 1;
}

Assignment NumberedAssignments::assign(const Device &)
{
    Assignment a;
    a.key = m_profile.numbering.next;
    auto values = profiles::valuesForNext(m_profile);
    if (std::holds_alternative<profiles::Problem>(values)) {
        a.kind = Assignment::Kind::Refused;
        a.problem = {QLatin1String(reason::kNumbering), {}};
        return a;
    }
    a.kind = Assignment::Kind::Give;
    a.values = std::get<QVariantMap>(std::move(values));
    const QString name = a.values.value(QStringLiteral("deviceName")).toString();
    a.label = name.isEmpty() ? QStringLiteral("#%1").arg(a.key) : name;
    return a;
}

void NumberedAssignments::written(const Assignment &assignment, const Device &)
{
    profiles::Numbering &n = m_profile.numbering;
    // A key below the counter was already passed; taking it would move the counter back and give
    // numbers twice.
    if (n.exhausted || assignment.key < n.next)
        return;
    if (assignment.key >= profiles::kLastNumber) {
        n.next = profiles::kLastNumber;
        n.exhausted = true;
    } else {
        n.next = assignment.key + 1;
    }
    if (m_keep)
        m_keep(assignment.key);
}

void NumberedAssignments::failed(const Assignment &, const Problem &) {}

} // namespace siterun
