#pragma once

#include "models/device.h"
#include "setup/setup_state.h"

#include <QString>
#include <QVariantMap>
#include <vector>

// Putting a profile's values into the editor of one monitor, and the review of what a
// write would change on it.
namespace profiles {

// Whether the editor lets this monitor take the field: false for a field its firmware is
// too old for (the editor greys it out) or whose section its model does not show.
bool editableOn(const QString &field, const ::Device &device);

// Writes each value the monitor's editor can take into `state`; the others keep the
// monitor's values. Returns the fields that were left.
QStringList applyValues(SetupState &state, const QVariantMap &values, const ::Device &device);

// Every field of the editor, in the form's order.
QStringList formFields();

// The editor values of a configuration recorded as sent (`sentJson`, without passwords) with
// its project and device name: the fields whose member was sent, never a password. Fed to
// applyValues, fields a monitor cannot take keep its own values. Throws Failure when the text
// is not a configuration.
QVariantMap recordedValues(const QString &sentJson, const QString &project, const QString &name);

struct ReviewRow {
    enum class Reach { Sent, HistoryOnly };
    QString field;
    QVariant current;
    QVariant next;
    bool secret = false; // shown as changed, never by value
    Reach reach = Reach::Sent;
    bool operator==(const ReviewRow &) const = default;
};

// The fields whose value differs between the monitor's configuration (`current`) and the
// one about to be written (`next`), in the form's order. Settings that only matter under
// another one (a static address under DHCP, a password without security) are left out when
// that makes them unused on both sides, and so are the fields this model and firmware are not
// sent, which the write leaves as they are. `HistoryOnly` marks the names kept only in the
// local history.
std::vector<ReviewRow> reviewChanges(const SetupState &current, const SetupState &next, const ::Device &device);

} // namespace profiles
