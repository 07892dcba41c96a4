/*
 * Holds the values of one monitor's configuration form and carries out what the form asks:
 * loading, filling, sending and resetting sensor baselines. The monitor is copied from the
 * application when the editor is made, and load() merges its configuration with the stored history
 * into a SetupState that the QML fields read and write by name. A fill offered by the field
 * session is applied only on top of a loaded state. send() and resetBaseline() run as coroutines
 * that may outlive the editor, so they hold a guarded pointer and test it after each wait.
 */
#include "configure/setup_controller.h"

#include "session/after_write.h"
#include "db/devices.h"
#include "db/pending_writes.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "setup/field_checks.h"
#include "support/device_support.h"
#include "util/stdout_line.h"

#include <QPointer>

namespace {

QVariantMap entry(const QString &label, const QVariant &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

QVariant number(qint64 n)
{
    return QVariant::fromValue<qint64>(n);
}

std::optional<DCONFIG_FEATURE> featureNamed(const QString &name)
{
    static const std::pair<const char *, DCONFIG_FEATURE> names[] = {
        {"MQTT_CREDENTIALS", DCONFIG_FEATURE::MQTT_CREDENTIALS},
        {"MQTT_CUSTOM_FORMAT", DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT},
        {"PREFERRED_CONNECTION", DCONFIG_FEATURE::PREFERRED_CONNECTION},
        {"AUTO_REBOOT_MQTT", DCONFIG_FEATURE::AUTO_REBOOT_MQTT},
        {"BACNET", DCONFIG_FEATURE::BACNET},
    };
    // The spelling must match the names the QML passes to supports() exactly; the comparison is
    // case-sensitive.
    for (const auto &[text, feature] : names) {
        if (name == QLatin1String(text))
            return feature;
    }
    return std::nullopt;
}

// Equal as field values: numbers by value whatever their type, the rest exactly.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Booleans are left out on purpose of the comparison: true is not equal to the number 1, so
    // the DHCP and Static entries match only boolean values.
    const auto isNumber = [](const QVariant &v) {
        return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double;
    };
    // An Int 9600 and a LongLong 9600 would fail the type test below although they mean the same
    // entry, so numbers are compared as doubles first.
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    return a.typeId() == b.typeId() && a == b;
}

} // namespace

// Copies the connected monitor and its connection number, listens for fills, and builds the
// dropdown lists once. Each list's values must have the type and spelling the state uses, because
// dropdown() finds the current entry by comparing them.
SetupController::SetupController(QObject *parent) : QObject(parent)
{
    const AppController *app = AppController::instance();
    const auto &device = app->device();
    // Stops a debug build when no monitor is connected; in a release build the test below leaves
    // m_device at its defaults.
    Q_ASSERT(device);
    if (device)
        m_device = *device;
    m_connection = app->connection();
    // An offer that arrives before the form is loaded is not taken here; load() asks for it once
    // the state is ready, so it is not overwritten by the loaded values.
    connect(&AppContext::instance().fieldSession(), &FieldSession::fillOffered, this, [this] {
        if (m_loaded)
            takeFill();
    });
    // Labels are translation keys (or plain texts that every language shares): the screen
    // looks them up when it draws, so they follow a change of language.
    m_lists.insert(QStringLiteral("security"), {entry(QStringLiteral("None"), QStringLiteral("none")),
                                                entry(QStringLiteral("WEP"), QStringLiteral("wep")),
                                                entry(QStringLiteral("WPA PSK"), QStringLiteral("wpa_psk")),
                                                entry(QStringLiteral("WPA2 PSK"), QStringLiteral("wpa2_psk")),
                                                entry(QStringLiteral("WPA/WPA2 PSK"), QStringLiteral("wpawpa2_psk"))});
    m_lists.insert(QStringLiteral("networkType"),
                   {entry(QStringLiteral("DHCP"), true), entry(QStringLiteral("Static"), false)});
    m_lists.insert(QStringLiteral("format"),
                   {entry(QStringLiteral("/lib/pages/setup/mqtt_secondary_form/format/option/1"), number(1)),
                    entry(QStringLiteral("/lib/pages/setup/mqtt_secondary_form/format/option/2"), number(2))});
    QVariantList rates;
    for (qint64 rate : {1200, 2400, 4800, 9600, 19200, 28800, 38400, 56000, 57600})
        rates.append(entry(QString::number(rate), number(rate)));
    m_lists.insert(QStringLiteral("modbusRate"), rates);
    m_lists.insert(QStringLiteral("parity"),
                   {entry(QStringLiteral("/lib/pages/setup/modbus_form/modbus/parity/option/none"), number(0)),
                    entry(QStringLiteral("/lib/pages/setup/modbus_form/modbus/parity/option/odd"), number(1)),
                    entry(QStringLiteral("/lib/pages/setup/modbus_form/modbus/parity/option/even"), number(2))});
    QVariantList standards;
    // The label is the upper-case form and the value the lower-case one: "cn" is shown as "CN" but
    // stored as "cn".
    for (const char *code : {"cn", "in", "us"})
        standards.append(entry(QString::fromLatin1(code).toUpper(), QString::fromLatin1(code)));
    m_lists.insert(QStringLiteral("aqiStandard"), standards);
    m_lists.insert(
        QStringLiteral("preferred"),
        {entry(QStringLiteral("/lib/pages/setup/preferred_connection_form/interface/option/auto"), number(0)),
         entry(QStringLiteral("/lib/pages/setup/preferred_connection_form/interface/option/ethernet"), number(1)),
         entry(QStringLiteral("/lib/pages/setup/preferred_connection_form/interface/option/wifi"), number(2))});
}

SetupController::~SetupController() = default;

void SetupController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

bool SetupController::allFeatures() const
{
    return hasAllDconfigFeature(m_device.dmodel, m_device.dfwv);
}

void SetupController::onInit()
{
    load();
}

// May be called again after a failure: the old error is cleared first, and `updated` is emitted on
// success and failure alike so the screen shows the right one.
void SetupController::load()
{
    m_loadError.clear();
    try {
        // Loaded into a local object and moved over only on success, so an exception leaves
        // m_state as it was.
        SetupState state;
        state.load(db::getDevice(AppContext::instance().store(), m_device.dudid), m_device.dconfig);
        m_state = std::move(state);
        m_loaded = true;
    } catch (const std::exception &e) {
        // The form is never shown half-loaded: the screen offers to try again instead.
        printLine(QString::fromUtf8(e.what()));
        m_loadError = AppContext::translated("/lib/pages/setup/load_error");
    }
    // The fill comes after the load because it changes values of the loaded state, and before the
    // signal so that a record's values are already in place.
    if (m_loaded)
        takeFill();
    Q_EMIT updated();
}

void SetupController::takeFill()
{
    // The connection number noted at construction is passed along, so the session can match the
    // fill with the monitor this editor was made for.
    const std::optional<EditorFill> fill = AppContext::instance().fieldSession().takeFill(m_connection);
    if (!fill)
        return;
    // A record is filled in and shown again right here. Plans and profiles go to their own
    // methods, which receive only the id.
    if (const auto *record = std::get_if<RecordFill>(&*fill)) {
        fillFromRecord(*record);
        reshowForm();
    } else if (const auto *plan = std::get_if<PlanFill>(&*fill)) {
        fillFromPlan(int(plan->planId));
    } else {
        fillFromProfile(std::get<ProfileFill>(*fill).profileId);
    }
}

void SetupController::setFilling(bool filling)
{
    if (m_filling == filling)
        return;
    m_filling = filling;
    Q_EMIT fillingChanged();
}

void SetupController::setProfileNote(const QString &note)
{
    if (m_profileNote == note)
        return;
    m_profileNote = note;
    Q_EMIT profileNoteChanged();
}

QVariant SetupController::value(const QString &name) const
{
    // An unknown name gives an invalid QVariant, which is logged and returned as it is; the caller
    // gets no exception.
    const QVariant v = m_state.value(name);
    if (!v.isValid())
        qWarning("SetupController: no field %s", qPrintable(name));
    return v;
}

void SetupController::setValue(const QString &name, const QVariant &value)
{
    // A refused value is only logged. The caller is not told, so it has to read the field again to
    // see what the state holds.
    if (!m_state.setValue(name, value))
        qWarning("SetupController: %s cannot take %s", qPrintable(name), qPrintable(value.toString()));
}

void SetupController::pick(const QString &name, const QVariant &value)
{
    setValue(name, value);
    // Read back from the state rather than from `value`, so the printed number is the one that was
    // really stored.
    if (name == QLatin1String("modbusParity"))
        printLine(QStringLiteral("parirty ") + numberText(name));
}

// Text that cannot be read leaves the last stored number in place, unlike setNumber(), which
// stores 0 for it.
void SetupController::setNumberWhileTyping(const QString &name, const QString &text)
{
    if (const auto n = setup::readDecimal(text))
        setValue(name, number(*n));
    else
        printLine(QStringLiteral("Invalid number: \"%1\"").arg(text));
}

QString SetupController::numberText(const QString &name) const
{
    return QString::number(m_state.value(name).toLongLong());
}

QString SetupController::showIfNotZero(const QString &name) const
{
    return setup::showIfNotZero(m_state.value(name).toLongLong());
}

void SetupController::setNumber(const QString &name, const QString &text)
{
    // The form's checks have passed, so the text reads; empty means disabled.
    setValue(name, number(setup::readDecimal(text).value_or(0)));
}

bool SetupController::supports(const QString &feature) const
{
    // A misspelt feature name counts as not supported, so its section would be missing from the
    // form; the warning is the trace of that.
    const auto f = featureNamed(feature);
    if (!f) {
        qWarning("SetupController: no feature %s", qPrintable(feature));
        return false;
    }
    return hasDconfigFeatureCheck(*f, m_device.dmodel, m_device.dfwv);
}

// Gives the entries and the index of the current value together, so the index always fits that
// very list. An own value is added to a copy, and m_lists stays unchanged.
QVariantMap SetupController::dropdown(const QString &list, const QString &name) const
{
    QVariantList entries = m_lists.value(list);
    QVariant current = m_state.value(name);
    // Changes only what is shown: the state keeps its null until the user picks an entry.
    if (current.isNull() && name == QLatin1String("preferredConnection"))
        current = number(0); // shown as Auto until the monitor has a choice
    int index = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (sameValue(entries[i].toMap().value(QStringLiteral("value")), current)) {
            index = i;
            break;
        }
    }
    // A modbus rate of 14400, for example, is not among the nine rates, so it is added as a tenth
    // entry and the index becomes 9.
    if (index < 0) {
        // Kept and sent back as it came unless the user picks another entry; the screen
        // labels it with "/lib/pages/setup/own_value".
        QVariantMap own = entry(current.toString(), current);
        own.insert(QStringLiteral("own"), true);
        entries.append(own);
        index = int(entries.size()) - 1;
    }
    return {{QStringLiteral("entries"), entries}, {QStringLiteral("index"), index}};
}

bool SetupController::kept(const QString &section) const
{
    return m_state.kept(section);
}

QString SetupController::check(const QString &check, const QString &text) const
{
    return setup::check(check, text);
}

QString SetupController::digitsOnly(const QString &text) const
{
    return setup::digitsOnly(text);
}

// Sends the form's configuration to the monitor, then has afterWrite() do the records. There are
// two outcomes: an exception before the monitor has answered is a failed write, while trouble with
// the records afterwards is still reported as configured, with the reason added.
void SetupController::send()
{
    setBusy(true);
    // The task starts at once and goes on after the returned object is dropped. The lambda has no
    // captures, since those would not survive the first wait; the guarded pointer is a parameter
    // and lives in the coroutine's frame.
    [](QPointer<SetupController> self) -> QCoro::Task<> {
        AppContext &context = AppContext::instance();
        AppController *app = AppController::instance();
        // Everything needed after the wait is copied now, while the editor surely exists. This
        // also fixes what the records will say: edits made during the wait do not get into them.
        const Device device = self->m_device;
        const QString project = self->m_state.project;
        const QString name = self->m_state.deviceName;
        // Remembered so that the end of the write can tell whether the same connection is still in
        // place.
        const int connection = app->connection();
        const auto applied = self->m_appliedProfile;
        const auto plan = self->m_appliedPlan;
        const QString replaces = self->m_replaces;
        Dconfig dconfig;
        try {
            // Inside the try block, so a form that cannot be turned into a configuration ends the
            // same way as a failed exchange.
            dconfig = self->m_state.toDconfig();
            co_await context.api().saveDconfig(device.dmodel, device.dfwv, dconfig);
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            // The row keeps the sentence the user was shown, in the user's language; the
            // link's own words are in the log above.
            const QString shown = AppContext::translated("/lib/pages/setup/form/error");
            // Only a form filled from a plan has a row to mark, and this is done even when the
            // editor is gone.
            if (plan)
                planWriteFailed(context, *plan, shown);
            app->ksnackbar(shown);
            if (self)
                self->setBusy(false);
            // Leaves before the records are made: without it, a failed write would enter the
            // history and move the profile's counter.
            co_return;
        }
        // The monitor has its configuration: the outcome is a success from here on, whatever
        // the disk does with the records of it.
        const auto failure = afterWrite(context, WrittenMonitor{device, project, name, applied, replaces, dconfig, plan});
        app->ksnackbar(failure ? context.translator().translateWith(
                                     QStringLiteral("/lib/pages/setup/form/configured_not_recorded"),
                                     {{QStringLiteral("reason"), PendingWrites::reasonOf(*failure)}})
                               : AppContext::translated("/lib/pages/setup/form/success"));
        // The user may have unlinked and joined another monitor meanwhile; leave that one be.
        if (app->connection() == connection && app->connected())
            app->resetDevice();
        // Tested again because the editor may have been destroyed during the wait or by the reset
        // just above.
        if (self)
            self->setBusy(false);
    }(this);
}

void SetupController::reshowForm()
{
    // The form's fields read their values when they are made: hiding and showing it again
    // makes them read the new ones.
    m_loaded = false;
    // The two signals have to be separate: a single one after m_loaded is true again would leave
    // the old fields in place with their old values.
    Q_EMIT updated();
    m_loaded = true;
    Q_EMIT updated();
}

void SetupController::setResetState(const QString &sensor, QVariant state)
{
    (sensor == QLatin1String("co2") ? m_co2Reset : m_tvocReset) = std::move(state);
    // Any name other than "co2" is stored as the tvoc state, which is why resetBaseline() checks
    // the name before it calls this.
    Q_EMIT resetStateChanged();
}

// Each sensor has one state: 0 is idle, null is running, 1 is done. A start moves 0 to null,
// success moves null to 1, and failure goes back to 0 so the user can try again.
void SetupController::resetBaseline(const QString &sensor)
{
    if (sensor != QLatin1String("co2") && sensor != QLatin1String("tvoc"))
        return;
    // Only from idle: a reset that runs or has run is never sent again by this editor.
    const QVariant current = sensor == QLatin1String("co2") ? m_co2Reset : m_tvocReset;
    // Null has to be tested by itself, since toInt() gives 0 for it and a running reset would pass
    // for idle.
    if (current.isNull() || current.toInt() != 0)
        return;
    // Set before the coroutine starts, so a second press finds the null and returns.
    setResetState(sensor, QVariant::fromValue(nullptr));
    [](QPointer<SetupController> self, QString sensor) -> QCoro::Task<> {
        const DeviceApi &api = AppContext::instance().api();
        try {
            if (sensor == QLatin1String("co2"))
                co_await api.resetCO2();
            else
                co_await api.resetTVOC();
            if (self)
                self->setResetState(sensor, 1);
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            // Without this the state would stay null and the sensor could not be reset again from
            // this editor. The message below is shown whether or not the editor still exists.
            if (self)
                self->setResetState(sensor, 0);
            AppController::instance()->ksnackbar(AppContext::translated("/lib/pages/setup/system_form/reset_failed"));
        }
    }(this, sensor);
}
