#include "configure/site_clash.h"

#include "configure/setup_controller.h"
#include "history/commissioning.h"
#include "session/app_context.h"
#include "session/profile_services.h"

using profile_services::text;

namespace {

QString clashText(const commissioning::Clash &c)
{
    using Kind = commissioning::Clash::Kind;
    const char *key = c.kind == Kind::Modbus   ? "/lib/pages/setup/duplicates/modbus"
                      : c.kind == Kind::Bacnet ? "/lib/pages/setup/duplicates/bacnet"
                                               : "/lib/pages/setup/duplicates/ip";
    return text(key, {{"value", c.value}, {"name", c.name}, {"udid", c.udid}, {"project", c.project}});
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
    QStringList out;
    for (const auto &clash :
         AppContext::instance().commissioning().clashes(device.dudid, controller->replaces(), state.project, values))
        out << clashText(clash);
    return out;
}
