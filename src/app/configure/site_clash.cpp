/*
 * Compares the identifying values of the configuration being edited with the commissioning records
 * and turns each match into a translated sentence. This computer's record is asked first, then the
 * shared site's snapshot adds the clashes not yet held. The merged list goes through one
 * formatter, so local clashes come before the team's.
 */
#include "configure/site_clash.h"

#include "configure/setup_controller.h"
#include "history/commissioning.h"
#include "session/app_context.h"
#include "session/profile_services.h"

#include <algorithm>

using profile_services::text;

namespace {

QString clashText(const commissioning::Clash &c)
{
    using Kind = commissioning::Clash::Kind;
    // Modbus and Bacnet are matched by name, and a clash of another kind takes the ip sentence, so
    // a new kind needs its own branch here.
    const char *key = c.kind == Kind::Modbus   ? "/lib/pages/setup/duplicates/modbus"
                      : c.kind == Kind::Bacnet ? "/lib/pages/setup/duplicates/bacnet"
                                               : "/lib/pages/setup/duplicates/ip";
    const QString sentence =
        text(key, {{"value", c.value}, {"name", c.name}, {"udid", c.udid}, {"project", c.project}});
    if (c.computer.isEmpty())
        return sentence;
    return sentence + u' ' + text("/lib/pages/setup/duplicates/computer", {{"computer", c.computer}});
}

} // namespace

QStringList SiteClashCheck::duplicates(SetupController *controller) const
{
    if (!controller)
        return {};
    const Device &device = controller->device();
    const SetupState &state = controller->state();
    const commissioning::SiteValues values = commissioning::siteValues(
        state.toDconfig().toJsonCleaned(device.dmodel, device.dfwv), device.dethmac.has_value());
    AppContext &context = AppContext::instance();
    std::vector<commissioning::Clash> clashes =
        context.commissioning().clashes(device.dudid, controller->replaces(), state.project, values);
    // In a shared site, the team's record too: a monitor this computer's record holds is
    // told once, as this computer's.
    const auto shared = context.siteShare().snapshot();
    for (commissioning::Clash &c : shared->clashes(device.dudid, controller->replaces(), state.project, values)) {
        // Name, project and computer are left out of the comparison, so the same udid, kind and
        // value recorded under two names gives one sentence, with the wording of the entry already
        // in the list. Appended entries are compared too.
        const bool known = std::any_of(clashes.begin(), clashes.end(), [&](const commissioning::Clash &mine) {
            return mine.udid == c.udid && mine.kind == c.kind && mine.value == c.value;
        });
        if (!known)
            clashes.push_back(std::move(c));
    }
    QStringList out;
    for (const auto &clash : clashes)
        out << clashText(clash);
    return out;
}
