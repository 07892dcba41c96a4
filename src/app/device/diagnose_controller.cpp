/*
 * Starts the monitor's self-test, polls for the outcome and lays it out as a flat list of rows for
 * QML. launchDiagnostics() runs the exchange as a coroutine and reports each step through set(),
 * the one place that changes the state and signals it. resultItems() builds the list from a
 * finished result: titles, status rows, value fields and the raw JSON, each a map whose "kind"
 * tells the view how to draw it. Passwords are masked on both ways out, in the fields and in the
 * raw text.
 */
#include "device/diagnose_controller.h"

#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/precise_wait.h"
#include "support/device_support.h"
#include "util/failure.h"

#include <QPointer>

namespace {

std::chrono::milliseconds g_period{2000};

QString bullets(const QString &secret)
{
    // One bullet per UTF-16 unit, so "abcd" gives four: the length stays visible, the content does
    // not.
    return QString(secret.size(), QChar(0x2022));
}

// Masks every "pwd" value, wherever it stands.
void maskPasswords(Json &value)
{
    // Walks objects and arrays recursively and changes the tree in place, so callers pass a copy
    // of their own.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "pwd" && it->is_string())
                *it = json::toStd(bullets(json::toQString(it->get<std::string>())));
            else
                maskPasswords(*it);
        }
    } else if (value.is_array()) {
        for (Json &element : value)
            maskPasswords(element);
    }
}

QVariantMap title(const QString &key)
{
    return {{QStringLiteral("kind"), QStringLiteral("title")}, {QStringLiteral("key"), key}};
}

QVariantMap statusRow(const QString &label, const NetorkDiagnosticsField &field)
{
    // Code 0 is the success case; any other value shows as not ok.
    return {{QStringLiteral("kind"), QStringLiteral("status")},
            {QStringLiteral("label"), label},
            {QStringLiteral("ok"), field.c == 0}};
}

QVariantMap valueField(const QString &label, const QString &value, bool translated)
{
    // The name of the entry tells the view what to do with the text: "key" is to be translated,
    // "label" is shown as it stands.
    return {{QStringLiteral("kind"), QStringLiteral("field")},
            {translated ? QStringLiteral("key") : QStringLiteral("label"), label},
            {QStringLiteral("value"), value}};
}

void addInterface(QVariantList &items, const QString &titleKey, const NetorkDiagnosticsInterface &i)
{
    items.append(title(titleKey));
    const std::pair<const char *, const std::optional<NetorkDiagnosticsField> *> rows[] = {
        {"MQTT0", &i.mqtt0}, {"MQTT1", &i.mqtt1}, {"API", &i.api}, {"DL", &i.dl}};
    // Checks and values missing from the result get no row at all, so the list's length varies
    // with the monitor's answer.
    for (const auto &[label, field] : rows) {
        if (*field)
            items.append(statusRow(QLatin1String(label), **field));
    }
    // Label, whether it is a translation key, and the value; the password is never shown.
    struct Value {
        const char *label;
        bool translated;
        const std::optional<QString> &value;
    };
    // Masked before it enters the table. It needs a name of its own because the Value rows hold
    // references, which must stay valid until the loop below is done.
    const std::optional<QString> password = i.pwd ? std::optional(bullets(*i.pwd)) : std::nullopt;
    const Value values[] = {
        {"SSID", false, i.ssid},
        {"Password", false, password},
        {"Mac", false, i.mac},
        {"/common/static/ip", true, i.ip},
        {"/common/static/submask", true, i.mask},
        {"/common/static/gateway", true, i.gtw},
        {"DNS", false, i.dns},
        {"DNS1", false, i.dns1},
        {"DNS2", false, i.dns2},
    };
    for (const Value &v : values) {
        if (v.value)
            items.append(valueField(QLatin1String(v.label), *v.value, v.translated));
    }
}

} // namespace

DiagnoseController::DiagnoseController(QObject *parent) : QObject(parent) {}

void DiagnoseController::setPollPeriodForTests(std::chrono::milliseconds period)
{
    g_period = period;
}

bool DiagnoseController::supported() const
{
    const auto &device = AppController::instance()->device();
    // With no monitor connected the answer is false, and the feature check is not reached.
    return device && hasAppFeatureCheck(APP_FEATURE::DIAGNOSTICS, device->dmodel, device->dfwv);
}

QString DiagnoseController::rawText(const NetorkDiagnostics &result)
{
    Json json = result.toJson();
    maskPasswords(json);
    return json::toQString(json::indented(json, 2));
}

QVariantList DiagnoseController::items() const
{
    return m_result ? resultItems(*m_result) : QVariantList();
}

QVariantList DiagnoseController::resultItems(const NetorkDiagnostics &result)
{
    QVariantList items;
    // This title is added even without an NTP result, and the raw text closes the list, so a
    // finished result never gives an empty view.
    items.append(title(QStringLiteral("/lib/pages/diagnose/general")));
    if (result.ntp)
        items.append(statusRow(QStringLiteral("NTP"), *result.ntp));
    if (result.wifi)
        addInterface(items, QStringLiteral("/common/wifi"), *result.wifi);
    if (result.eth)
        addInterface(items, QStringLiteral("/common/ethernet"), *result.eth);
    items.append(title(QStringLiteral("/lib/pages/diagnose/raw_result")));
    items.append(
        QVariantMap{{QStringLiteral("kind"), QStringLiteral("raw")}, {QStringLiteral("value"), rawText(result)}});
    return items;
}

void DiagnoseController::set(QString status, QString error, std::optional<NetorkDiagnostics> result, bool waiting)
{
    // All four fields are replaced before the single signal, so QML never reads a new status with
    // an old result. A caller that passes no result clears the previous one, and leaving out
    // `waiting` resets it to false.
    m_status = std::move(status);
    m_waiting = waiting;
    m_error = std::move(error);
    m_result = std::move(result);
    Q_EMIT changed();
}

void DiagnoseController::launchDiagnostics()
{
    set(QStringLiteral("pending"), {}, std::nullopt);
    // The run is never cancelled. Every change goes through `self`, which is null once the
    // tab is gone, so a run that outlives its tab changes nothing; it ends with the tool.
    [](QPointer<DiagnoseController> self) -> QCoro::Task<> {
        const DeviceApi &api = AppContext::instance().api();
        // The waits below are tied to the context's lifetime object rather than to the tab, so
        // closing the tab does not cut the polling short.
        const QPointer<const QObject> lifetime = AppContext::instance().lifetime();
        try {
            co_await api.startDiagnostic();
        } catch (const std::exception &e) {
            // A failed start does not end the run: the error is shown with `waiting` set, and the
            // polling below can still replace it with "done".
            if (self)
                self->set(QStringLiteral("error"), QString::fromUtf8(e.what()), std::nullopt, true);
        }
        try {
            for (int count = 0;; ++count) {
                // Checked before the wait, so counts 0 to 14 each poll once and the next round
                // throws: 15 waits of 2 seconds, about 30 seconds plus the time of the requests.
                // The catch below shows the timeout like any other failure.
                if (count >= maxPolls)
                    throw Failure(Failure::Kind::Reply, QStringLiteral("Exception: timeout"));
                if (!co_await OwnedWait(g_period, lifetime))
                    co_return; // the tool is closing
                // An empty answer means no result yet and leads to the next round; an exception
                // from a poll ends the run.
                if (auto result = co_await api.getDiagnostic()) {
                    if (self)
                        self->set(QStringLiteral("done"), {}, std::move(result));
                    co_return;
                }
            }
        } catch (const std::exception &e) {
            // Here `waiting` falls back to false, which tells this final error from the one after
            // a failed start.
            if (self)
                self->set(QStringLiteral("error"), QString::fromUtf8(e.what()), std::nullopt);
        }
    }(this);
}
