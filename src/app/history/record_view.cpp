/*
 * Reads one monitor's commissioning record on the store's worker and turns it into label and value
 * rows for the screen. open clears the view and posts the read, and its queued result reaches
 * shown, which fills the values, the message and the plan's origin before it signals the change.
 * The two lists are built from that state whenever they are asked for, and are empty while there
 * is no record. reapply hands the same values to the editor of the connected monitor.
 */
#include "history/record_view.h"

#include "history/export.h"
#include "plans/plan_store.h"
#include "profiles/apply.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/field_labels.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

#include <QCoreApplication>
#include <QPointer>

using profile_services::text;

namespace {

QVariantMap row(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

} // namespace

RecordView::RecordView(QObject *parent) : QObject(parent) {}

void RecordView::open(const QString &udid)
{
    // Numbers each opening so that a late answer can be recognised. If A is opened as 1 and B as 2
    // before A's record arrives, A's result carries 1, no longer matches m_opening and is dropped.
    const int opening = ++m_opening;
    // The previous monitor's record goes at once, so it is not shown under the new one while the
    // worker reads.
    m_record.reset();
    m_message.clear();
    Q_EMIT changed();
    BoxStore &store = AppContext::instance().store();
    store.worker().post([&store, udid, opening, self = QPointer(this)] {
        std::optional<commissioning::Record> record;
        // Holds a text key, not the text itself; the lookup is made later on the user-interface
        // thread.
        QString message;
        PlanOrigin origin;
        try {
            record = commissioning::get(store, udid);
            if (!record)
                message = QStringLiteral("/lib/pages/history/record/missing");
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            message = QStringLiteral("/lib/pages/history/record/unreadable");
        }
        // A planId above 0 marks a record that was written from a plan.
        if (record && record->planId > 0) {
            // The plan may have been deleted since, or its row renamed: the record keeps the
            // row's number, the plan gives its name now.
            try {
                // This has its own try block so that trouble with the plans does not cost the user
                // the record: the origin stays empty and the record is still shown.
                plans::PlanStore::init(store);
                if (const auto plan = plans::PlanStore(store).get(uint32_t(record->planId))) {
                    origin.plan = plan->name;
                    // Rows are matched by their stored row number, not by their position in the
                    // list.
                    for (const plans::Row &r : plan->rows) {
                        if (r.row == record->planRow)
                            origin.row = r.name;
                    }
                }
            } catch (const std::exception &e) {
                printLine(QString::fromUtf8(e.what()));
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, opening, record = std::move(record), message, origin] {
                // Both checks run on the user-interface thread, where m_opening is changed and the
                // view lives, so neither can alter before shown is called.
                if (self && self->m_opening == opening)
                    self->shown(record, message.isEmpty() ? QString() : text(message.toLatin1().constData()),
                                origin);
            },
            Qt::QueuedConnection);
    });
}

void RecordView::shown(std::optional<commissioning::Record> record, const QString &message,
                       const PlanOrigin &origin)
{
    m_values.clear();
    m_message = message;
    m_origin = origin;
    if (record) {
        try {
            // If the stored configuration cannot be turned into values, the record is dropped as
            // well. The view then counts as not loaded and shows the message, instead of an
            // identity without settings.
            m_values = profiles::recordedValues(record->config, record->project, record->name);
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            m_message = text("/lib/pages/history/record/unreadable");
            record.reset();
        }
    }
    // Set last, when values, message and origin already belong to this record, so that one signal
    // covers them all.
    m_record = std::move(record);
    Q_EMIT changed();
}

QVariantList RecordView::identity() const
{
    if (!m_record)
        return {};
    const commissioning::Record &r = *m_record;
    QVariantList out{row(text("/common/project"), r.project),
            row(text("/common/device"), r.name),
            row(text("/common/udid"), r.udid),
            row(text("/common/model"), r.model),
            row(text("/common/serial_number"), r.sn),
            row(text("/common/firmware"), r.firmware),
            row(text("/common/mac_wifi"), r.wifiMac.value_or(QString())),
            row(text("/common/mac_ethernet"), r.ethernetMac.value_or(QString())),
            row(text("/lib/pages/history/record/profile"),
                r.profile.isEmpty() ? text("/lib/pages/history/record/no_profile") : r.profile),
            row(text("/lib/pages/history/record/written_at"), history::tableTime(r.writtenAt))};
    if (r.planId > 0) {
        // "tower.csv", Row 14: Level 2 - Room 204
        const QString number = QString::number(r.planRow);
        // A plan that is gone leaves just the row number, such as 14. If the plan is found but
        // gives no name for that row, the monitor's name from the record takes its place.
        const QString value =
            m_origin.plan.isEmpty()
                ? text("/lib/pages/history/record/plan_gone", {{"row", number}})
                : text("/lib/pages/history/record/plan_row",
                       {{"plan", m_origin.plan},
                        {"row", text("/lib/pages/plans/row_label",
                                     {{"row", number}, {"name", m_origin.row.isEmpty() ? r.name : m_origin.row}})}});
        out << row(text("/lib/pages/plans/plan"), value);
    }
    return out;
}

QVariantList RecordView::settings() const
{
    if (!m_record)
        return {};
    QVariantList out;
    const auto password = [&](bool set) {
        return text(set ? "/lib/pages/history/record/password_set" : "/lib/pages/history/record/password_not_set");
    };
    // An empty text under a setting that leaves it unused (an address under DHCP) says nothing.
    const auto unused = [&](const QString &field) {
        // Only an empty text counts as unused; a false or a 0 is a real setting and is kept. A
        // missing field gives an invalid value, which is not a text, so callers test contains
        // first.
        const QVariant v = m_values.value(field);
        return v.typeId() == QMetaType::QString && v.toString().isEmpty();
    };
    // The rows follow the order of the editor's form. Where the values hold an ssid or an
    // mqttUsername, the matching password row says just whether one was set, from the record's
    // flags. An ssid is listed even when its text is empty.
    for (const QString &field : profiles::formFields()) {
        if (field == QLatin1String("project") || field == QLatin1String("deviceName"))
            continue; // with the identity
        if (field == QLatin1String("password") && m_values.contains(QStringLiteral("ssid")))
            out << row(editorFieldLabel(field), password(m_record->wifiPasswordSet));
        else if (field == QLatin1String("mqttPassword") && m_values.contains(QStringLiteral("mqttUsername")))
            out << row(editorFieldLabel(field), password(m_record->mqttPasswordSet));
        else if (m_values.contains(field) && (field == QLatin1String("ssid") || !unused(field)))
            out << row(editorFieldLabel(field), editorValueText(field, m_values.value(field)));
    }
    return out;
}

bool RecordView::reapply()
{
    AppController *app = AppController::instance();
    if (!m_record)
        return false;
    if (!app->connected()) {
        app->ksnackbar(text("/lib/pages/history/record/not_connected"));
        return false;
    }
    // The last argument is true if at least one of the two passwords was set: Wi-Fi with and MQTT
    // without one still gives true.
    app->fillEditor(
        RecordFill{m_values, m_record->udid, m_record->name, m_record->wifiPasswordSet || m_record->mqttPasswordSet});
    return true;
}
