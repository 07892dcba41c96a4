/*
 * Connects the setup form with the stored profiles: it saves the form as a profile, fills the form
 * from one, and lists what a write would change. Saving and applying run as coroutines, because
 * passwords are kept and read apart from the profile store, and both end in finish(), which
 * reports the outcome even if the form has gone. Applying leaves the profile's id and number on
 * the SetupController, and profileWriteSucceeded() takes such a pair to record the write. The
 * label and value functions at the top give review rows and numbering problems the form's wording.
 */
#include "editor_profiles.h"

#include "app_context.h"
#include "app_controller.h"
#include "profile_services.h"
#include "profiles/apply.h"
#include "setup_controller.h"
#include "util/stdout_line.h"

using namespace profile_services;

namespace {

// Maps a field's name to two translation keys, the form section and the label within it. A null
// label means that pollutant() names the field.
struct FieldLabel {
    const char *field;
    const char *section;
    const char *label;
};

// Searched from the top by fieldLabel(). A field without an entry is shown to the user under its
// raw name, so a new profile field needs a line here too.
constexpr FieldLabel kLabels[] = {
    {"project", "/common/project", "/common/project"},
    {"deviceName", "/common/project", "/common/device"},
    {"preferredConnection", "/lib/pages/setup/preferred_connection_form/title",
     "/lib/pages/setup/preferred_connection_form/interface/label"},
    {"ssid", "/common/wifi", "/lib/pages/setup/wifi_form/ssid/label"},
    {"security", "/common/wifi", "/lib/pages/setup/wifi_form/security/label"},
    {"password", "/common/wifi", "/lib/pages/setup/wifi_form/password/label"},
    {"wifiDhcp", "/common/wifi", "/lib/pages/setup/wifi_form/network_type/label"},
    {"wifiIp", "/common/wifi", "/common/static/ip"},
    {"wifiSubmask", "/common/wifi", "/common/static/submask"},
    {"wifiGateway", "/common/wifi", "/common/static/gateway"},
    {"ethernetDhcp", "/common/ethernet", "/lib/pages/setup/ethernet_form/network_type/label"},
    {"ethernetIp", "/common/ethernet", "/common/static/ip"},
    {"ethernetSubmask", "/common/ethernet", "/common/static/submask"},
    {"ethernetGateway", "/common/ethernet", "/common/static/gateway"},
    {"ethernetDns", "/common/ethernet", "/common/static/dns"},
    {"brokerUri", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_uri/label"},
    {"brokerPort", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_port/label"},
    {"brokerFreqSec", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/frequency/label"},
    {"mqttFormat", "/lib/pages/setup/mqtt_secondary_form/title", "/lib/pages/setup/mqtt_secondary_form/format/label"},
    {"topicData", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/topic_data/label"},
    {"topicInfo", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/topic_info/label"},
    {"mqttUsername", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_username/label"},
    {"mqttPassword", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_password/label"},
    {"tlsEnable", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label"},
    {"tlsServerCertificate", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label"},
    {"modbus", "/lib/pages/setup/modbus_form/modbus", "/lib/pages/setup/modbus_form/modbus/address/label"},
    {"modbusRate", "/lib/pages/setup/modbus_form/modbus", "/lib/pages/setup/modbus_form/modbus/rate/label"},
    {"modbusParity", "/lib/pages/setup/modbus_form/modbus", "/lib/pages/setup/modbus_form/modbus/parity/label"},
    {"aqiStd", "/lib/pages/setup/aqi_form/title", "/lib/pages/setup/aqi_form/aqi_standard/label"},
    {"pm25AqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"tvocAqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"coAqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"co2AqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"hchoAqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"bacnetId", "/lib/pages/setup/bacnet_form/title", "/lib/pages/setup/bacnet_form/bacnet_id/label"},
    {"bacnetPort", "/lib/pages/setup/bacnet_form/title", "/lib/pages/setup/bacnet_form/bacnet_port/label"},
    {"autoRebootPrimaryMqtt", "/lib/pages/setup/system_form/title", "/lib/pages/setup/mqtt_primary_form/info"},
    {"standby", "/lib/pages/setup/system_form/title", "/lib/pages/setup/system_form/sleep_mode/label"},
};

// The air-quality switches are labelled by their pollutant, as on the form.
QString pollutant(const QString &field)
{
    static const QHash<QString, QString> names = {{"pm25AqiEnabled", "PM2.5"},
                                                  {"tvocAqiEnabled", "TVOC"},
                                                  {"coAqiEnabled", "CO"},
                                                  {"co2AqiEnabled", "CO2"},
                                                  {"hchoAqiEnabled", "HCHO"}};
    // An unknown field comes back unchanged, so a switch added to kLabels with a null label but
    // not here shows its raw name.
    return names.value(field, field);
}

// Builds "section · label". For wifiIp that is the text of /common/wifi, the dot, then the text of
// /common/static/ip; for co2AqiEnabled it is the title of the AQI form, the dot, then CO2.
QString fieldLabel(const QString &field)
{
    for (const FieldLabel &l : kLabels) {
        if (field == QLatin1String(l.field)) {
            const QString label = l.label ? text(l.label) : pollutant(field);
            return text(l.section) + QStringLiteral(" · ") + label;
        }
    }
    return field;
}

// A value as the form shows it: the drop-downs' entry labels, On/Off for switches.
QString shownValue(const QString &field, const QVariant &value)
{
    const auto is = [&](const char *name) { return field == QLatin1String(name); };
    if (value.isNull() && is("preferredConnection"))
        return text("/lib/pages/setup/preferred_connection_form/interface/option/auto");
    // Must come before the general test for booleans, which would show these two as On or Off.
    if (is("wifiDhcp") || is("ethernetDhcp"))
        return value.toBool() ? QStringLiteral("DHCP") : QStringLiteral("Static");
    if (value.typeId() == QMetaType::Bool)
        return text(value.toBool() ? "/lib/pages/review/on" : "/lib/pages/review/off");
    // Text that is not a number converts to 0, so `n` is used further down just for fields known
    // to be numeric.
    const qint64 n = value.toLongLong();
    if (is("security")) {
        static const QHash<QString, QString> labels = {{"none", "None"},
                                                       {"wep", "WEP"},
                                                       {"wpa_psk", "WPA PSK"},
                                                       {"wpa2_psk", "WPA2 PSK"},
                                                       {"wpawpa2_psk", "WPA/WPA2 PSK"}};
        // A security value outside the table is shown as it is stored.
        return labels.value(value.toString(), value.toString());
    }
    // A value outside the form's options falls through to the plain text at the end: format 3 is
    // shown as "3".
    if (is("mqttFormat") && (n == 1 || n == 2))
        return text(n == 1 ? "/lib/pages/setup/mqtt_secondary_form/format/option/1"
                           : "/lib/pages/setup/mqtt_secondary_form/format/option/2");
    // The range test guards the array index, as the value picks the entry directly: 0 none, 1 odd,
    // 2 even.
    if (is("modbusParity") && n >= 0 && n <= 2) {
        static const char *parity[] = {"/lib/pages/setup/modbus_form/modbus/parity/option/none",
                                       "/lib/pages/setup/modbus_form/modbus/parity/option/odd",
                                       "/lib/pages/setup/modbus_form/modbus/parity/option/even"};
        return text(parity[n]);
    }
    if (is("preferredConnection") && n >= 0 && n <= 2) {
        static const char *preferred[] = {"/lib/pages/setup/preferred_connection_form/interface/option/auto",
                                          "/lib/pages/setup/preferred_connection_form/interface/option/ethernet",
                                          "/lib/pages/setup/preferred_connection_form/interface/option/wifi"};
        return text(preferred[n]);
    }
    if (is("aqiStd"))
        return value.toString().toUpper();
    // For these two fields 0 reads as "empty"; elsewhere, as with a port, a 0 that reaches the end
    // is shown as "0".
    if ((is("modbus") || is("bacnetId")) && n == 0)
        return text("/lib/pages/review/empty");
    const QString shown = value.toString();
    return shown.isEmpty() ? text("/lib/pages/review/empty") : shown;
}

// Where the controller keeps the form's note between the forms it shows.
constexpr const char *kNoteProperty = "profileNote";

// A store failure: printed, and said to the user in one sentence.
QString storeFailure(const std::exception &e)
{
    printLine(QString::fromUtf8(e.what()));
    return text("/lib/pages/profiles/error/store");
}

} // namespace

// Shown where the user is, whichever form is on screen by then.
void ProfileActions::finish(QPointer<ProfileActions> self, bool ok, const QString &message)
{
    // Working ends before finished() goes out, so a handler of that signal can start the next
    // action at once.
    if (self)
        self->setWorking(false);
    // Goes through the application and not the form, so the user is told even when `self` is
    // already null. An empty message shows nothing.
    if (!message.isEmpty())
        AppController::instance()->ksnackbar(message);
    // Tested a second time because the signal and the snackbar above run other code, which may
    // have deleted the form.
    if (self)
        Q_EMIT self->finished(ok, message);
}

ProfileActions::ProfileActions(QObject *parent) : QObject(parent) {}

void ProfileActions::setController(SetupController *controller)
{
    if (m_controller == controller)
        return;
    // Set before setNote(), which stores the note on m_controller: in the other order the new
    // controller's note would be written to the old one.
    m_controller = controller;
    // The note outlives the form, which applying a profile builds again.
    if (controller)
        setNote(controller->property(kNoteProperty).toString());
    Q_EMIT controllerChanged();
}

// The note is stored twice, here for display and on the controller, so that the form built next
// finds it again through setController().
void ProfileActions::setNote(const QString &note)
{
    if (m_note == note)
        return;
    m_note = note;
    if (m_controller)
        m_controller->setProperty(kNoteProperty, note);
    Q_EMIT noteChanged();
}

void ProfileActions::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    Q_EMIT workingChanged();
}

// A store that cannot be read gives an empty list and a printed line, without a message to the
// user.
QVariantList ProfileActions::profiles() const
{
    QVariantList out;
    try {
        for (const auto &e : profileStore().list()) {
            if (e.damage)
                continue; // nothing to apply; the Profiles screen lists it as damaged
            out.append(QVariantMap{{"id", e.id},
                                   {"name", e.profile.name},
                                   {"next", QVariant::fromValue<qint64>(e.profile.numbering.next)},
                                   {"readOnly", e.profile.readOnly()}});
        }
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    return out;
}

bool ProfileActions::reviewEnabled() const
{
    try {
        return profileStore().reviewEnabled();
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        // If the setting cannot be read, the review counts as enabled, so a store failure does not
        // skip it silently.
        return true;
    }
}

void ProfileActions::saveAs(const QString &name)
{
    if (!m_controller || m_working)
        return;
    const QString trimmed = name.trimmed();
    if (const QString refusal = nameRefusal(trimmed); !refusal.isEmpty()) {
        // Refused before any work began, yet still reported through finish(), so the caller gets
        // its finished(false) here as well.
        finish(this, false, refusal);
        return;
    }
    setWorking(true);
    // The form's state is handed over as a copy, so the coroutine does not depend on the form or
    // its controller staying alive while the passwords are being stored.
    [](QPointer<ProfileActions> self, SetupState state, QString name) -> QCoro::Task<> {
        bool ok = false;
        QString message;
        try {
            ProfileStore store = profileStore();
            // Checked against the store's content just before adding; nothing suspends between
            // this test and add().
            if (store.nameTaken(name)) {
                message = text("/lib/pages/profiles/error/name_taken");
            } else {
                profiles::Profile profile;
                profile.name = name;
                for (const QString &field : profiles::profileFields())
                    profile.values.insert(field, state.value(field));
                // The profile has to be added first, because its id is what the passwords are kept
                // under.
                const uint32_t id = store.add(profile);
                QVariantMap passwords;
                for (const QString &field : profiles::passwordFields())
                    passwords.insert(field, state.value(field));
                const QStringList kept = co_await keepPasswords(id, passwords);
                // Records which passwords were really kept. apply() asks for exactly these and
                // compares their number with what it gets back.
                profileStore().setKeptPasswords(id, kept);
                // True when at least one password was filled in and none could be kept. With both
                // passwords empty nothing is lost, and the note is cleared instead of set.
                const bool lost = std::any_of(passwords.cbegin(), passwords.cend(),
                                              [&](const QVariant &v) { return !v.toString().isEmpty(); }) &&
                                  kept.isEmpty();
                if (self)
                    self->setNote(lost ? text("/lib/pages/profiles/no_secret_store") : QString());
                // The save counts as successful even if the passwords were lost; the note on the
                // form tells the user about that.
                ok = true;
                message = text("/lib/pages/setup/profile/saved", {{"name", name}});
            }
        } catch (const std::exception &e) {
            message = storeFailure(e);
        }
        finish(self, ok, message);
    }(this, m_controller->state(), trimmed);
}

void ProfileActions::apply(int id)
{
    if (!m_controller || m_working)
        return;
    setWorking(true);
    [](QPointer<ProfileActions> self, uint32_t id) -> QCoro::Task<> {
        bool ok = false;
        QString message;
        try {
            // Read afresh from the store by id, since the profile may have been deleted or changed
            // after the list was shown; a missing one is reported as a store error.
            const auto entry = profileStore().get(id);
            if (!entry) {
                message = text("/lib/pages/profiles/error/store");
            } else if (entry->profile.readOnly()) {
                message = text("/lib/pages/profiles/read_only");
            } else {
                // Yields either the values for the profile's next monitor or a Problem naming the
                // field whose numbering fails. In the second case the form stays untouched.
                const auto values = profiles::valuesForNext(entry->profile);
                // Taken from the same entry as the values, before the wait for the passwords, so
                // the number recorded below is the one the form was filled for even if the counter
                // moves meanwhile.
                const int64_t n = entry->profile.numbering.next;
                if (const auto *problem = std::get_if<profiles::Problem>(&values)) {
                    profiles::Problem shown = *problem;
                    shown.member = fieldLabel(problem->member); // named as on the form
                    message = problemText(shown, n);
                } else {
                    const QVariantMap passwords = co_await readPasswords(id, entry->keptPasswords);
                    // The wait may have outlived the form or its controller. Nothing has been
                    // changed up to here, so it ends without a message.
                    if (!self || !self->m_controller) {
                        finish(self, false, QString());
                        co_return;
                    }
                    SetupController *controller = self->m_controller;
                    const ::Device &device = controller->device();
                    // From here to reshowForm() nothing suspends, so values, passwords and the
                    // applied profile reach the controller together. The device is passed along
                    // with both sets.
                    profiles::applyValues(controller->state(), std::get<QVariantMap>(values), device);
                    profiles::applyValues(controller->state(), passwords, device);
                    // Remembers the origin of the form's content, so that a successful write can
                    // be counted for this profile and this number.
                    controller->setAppliedProfile(AppliedProfile{id, n});
                    // Fewer passwords read than kept means some are out of reach: two kept and one
                    // read sets the note, two and two clears it. It has to be set before
                    // reshowForm(), as the rebuilt form takes its note from the controller.
                    self->setNote(passwords.size() < entry->keptPasswords.size()
                                      ? text("/lib/pages/profiles/passwords_unavailable")
                                      : QString());
                    controller->reshowForm(); // may delete this form, and `self` with it
                    // After the form is rebuilt, the code uses just its own locals and the guarded
                    // pointer.
                    ok = true;
                    message = text("/lib/pages/setup/profile/applied",
                                   {{"name", entry->profile.name}, {"n", QString::number(n)}});
                }
            }
        } catch (const std::exception &e) {
            message = storeFailure(e);
        }
        // Refusals, numbering problems and store failures arrive here too, with `ok` still false.
        finish(self, ok, message);
    }(this, static_cast<uint32_t>(id));
}

// Compares what the monitor has now with what the form would write, one row for each change. The
// present state is loaded anew on each call.
QVariantList ProfileActions::review() const
{
    if (!m_controller)
        return {};
    const ::Device &device = m_controller->device();
    SetupState current;
    try {
        // The present state combines this computer's stored record of the monitor with the
        // configuration the monitor reported. If the store fails, the reported configuration alone
        // is the basis, so the review still appears.
        current.load(db::getDevice(AppContext::instance().store(), device.dudid), device.dconfig);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        current.load(std::nullopt, device.dconfig);
    }
    QVariantList rows;
    // `reach` tells how far a changed value gets. A dropped one and one kept in the history alone
    // are still listed, each with a note, so the user does not expect them on the monitor.
    for (const auto &row : profiles::reviewChanges(current, m_controller->state(), device)) {
        QString note;
        if (row.reach == profiles::ReviewRow::Reach::Dropped)
            note = text("/lib/pages/review/not_received");
        else if (row.reach == profiles::ReviewRow::Reach::HistoryOnly)
            note = text("/lib/pages/review/history_only");
        // A secret's values do not enter the row: the current side shows a dash and the next side
        // just says that it changed.
        rows.append(QVariantMap{
            {"field", row.field},
            {"label", fieldLabel(row.field)},
            {"current", row.secret ? QStringLiteral("—") : shownValue(row.field, row.current)},
            {"next", row.secret ? text("/lib/pages/review/changed") : shownValue(row.field, row.next)},
            {"note", note},
        });
    }
    return rows;
}

void profileWriteSucceeded(const std::optional<AppliedProfile> &applied)
{
    // The form was not filled from a profile, so there is no counter to move.
    if (!applied)
        return;
    try {
        // The number the form was filled for goes along with the id, since the profile's counter
        // may have been changed between applying and writing.
        profileStore().recordWrite(applied->id, applied->number);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
}

// Gives code outside this unit the same field wording as the review rows.
QString editorFieldLabel(const QString &field)
{
    return fieldLabel(field);
}

// The counterpart for values. It does not hide secrets: review() does that before it asks for the
// text, and other callers have to do the same.
QString editorValueText(const QString &field, const QVariant &value)
{
    return shownValue(field, value);
}
