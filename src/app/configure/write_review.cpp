/*
 * Builds the rows that show what a write would change, by comparing the monitor's stored
 * configuration with the editor's state. Storage errors are printed and not passed on, so QML gets
 * an answer even then. The rows are computed anew on each call and nothing is cached.
 */
#include "configure/write_review.h"

#include "configure/setup_controller.h"
#include "db/devices.h"
#include "profiles/apply.h"
#include "session/app_context.h"
#include "session/field_labels.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

using namespace profile_services;

WriteReview::WriteReview(QObject *parent) : QObject(parent) {}

void WriteReview::setController(SetupController *controller)
{
    if (m_controller == controller)
        return;
    m_controller = controller;
    Q_EMIT controllerChanged();
}

bool WriteReview::reviewEnabled() const
{
    // An unreadable setting counts as switched on, so a storage error can't silently skip the
    // review.
    try {
        return profileStore().reviewEnabled();
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        return true;
    }
}

QVariantList WriteReview::review() const
{
    // The QPointer turns null when the controller is destroyed, which gives an empty list here.
    if (!m_controller)
        return {};
    const ::Device &device = m_controller->device();
    SetupState current;
    try {
        current.load(db::getDevice(AppContext::instance().store(), device.dudid), device.dconfig);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        // Without the database record the comparison still runs against the configuration the
        // device itself holds.
        current.load(std::nullopt, device.dconfig);
    }
    QVariantList rows;
    for (const auto &row : profiles::reviewChanges(current, m_controller->state(), device)) {
        QString note;
        if (row.reach == profiles::ReviewRow::Reach::HistoryOnly)
            note = text("/lib/pages/review/history_only");
        // For a secret field neither value enters the map: the current one becomes a dash and the
        // next one only says that it changed.
        rows.append(QVariantMap{
            {"field", row.field},
            {"label", editorFieldLabel(row.field)},
            {"current", row.secret ? QStringLiteral("—") : editorValueText(row.field, row.current)},
            {"next", row.secret ? text("/lib/pages/review/changed") : editorValueText(row.field, row.next)},
            {"note", note},
        });
    }
    return rows;
}
