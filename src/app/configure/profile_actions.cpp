/*
 * Connects the profile controls of the Configure form with the profile store, the site plans and
 * the SetupController that holds the form's values. Lists are read afresh on each call, while the
 * note and part of the busy state are passed through from the controller. Saving runs as a
 * coroutine, since keeping the passwords may have to wait, and either this object or the editor
 * may be gone when it resumes. Applying a profile is left to the controller. saveAs() and apply()
 * both do nothing while working() is true.
 */
#include "configure/profile_actions.h"

#include "configure/setup_controller.h"
#include "history/site_share.h"
#include "plans/plan_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

#include <algorithm>

using namespace profile_services;

ProfileActions::ProfileActions(QObject *parent) : QObject(parent)
{
    // One signal forwards the other, so QML can listen to this object alone to know when to call
    // plans() again.
    connect(&AppContext::instance().siteShare(), &site::Share::changed, this, &ProfileActions::plansChanged);
}

void ProfileActions::setController(SetupController *controller)
{
    if (m_controller == controller)
        return;
    // Drops every connection from the old controller to this object; otherwise its notes and fills
    // would still be announced here.
    if (m_controller)
        m_controller->disconnect(this);
    m_controller = controller;
    // The note and the fill belong to the editor: they outlive this form, which applying a
    // profile builds again.
    if (controller) {
        connect(controller, &SetupController::profileNoteChanged, this, &ProfileActions::noteChanged);
        connect(controller, &SetupController::fillingChanged, this, &ProfileActions::workingChanged);
    }
    // Note and working state are both derived from the controller, so a new one, or none, can
    // change either of them.
    Q_EMIT controllerChanged();
    Q_EMIT noteChanged();
    Q_EMIT workingChanged();
}

QString ProfileActions::note() const
{
    return m_controller ? m_controller->profileNote() : QString();
}

bool ProfileActions::working() const
{
    // Two sources are combined: a save started here and a fill running in the controller. Each
    // announces its own change through workingChanged.
    return m_saving || (m_controller && m_controller->filling());
}

void ProfileActions::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT workingChanged();
}

QVariantList ProfileActions::profiles() const
{
    // An exception part-way is printed, and the entries gathered so far are still returned.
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

QVariantList ProfileActions::plans() const
{
    QVariantList out;
    try {
        BoxStore &store = AppContext::instance().store();
        plans::PlanStore::init(store);
        plans::PlanStore planStore(store);
        // In a shared site, the rows the team holds are not left for this computer.
        const site::Share &share = AppContext::instance().siteShare();
        // Stays null when the site is not shared, and rowsLeft() is then given no team data.
        const auto team = share.sharing() ? share.snapshot() : nullptr;
        for (const auto &h : planStore.list()) {
            auto plan = planStore.get(h.id);
            // A plan that is listed but cannot be fetched is shown with 0 rows left. The fetched
            // plan is moved because nothing below needs it; id and names come from the list entry.
            const qint64 left =
                plan ? site::rowsLeft(std::move(*plan), team.get(), share.computer(), share.computerName()) : 0;
            out.append(QVariantMap{{"id", h.id}, {"name", h.name}, {"profile", h.profileName}, {"left", left}});
        }
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    return out;
}

void ProfileActions::saveAs(const QString &name)
{
    if (!m_controller || working())
        return;
    const QString trimmed = name.trimmed();
    if (const QString refusal = nameRefusal(trimmed); !refusal.isEmpty()) {
        AppController::instance()->ksnackbar(refusal);
        return;
    }
    // Set before the coroutine starts, so a second press is turned away by working() while the
    // first save waits.
    setSaving(true);
    // The lambda captures nothing and takes everything as parameters, because parameters are
    // copied into the coroutine's frame while captures would die with the temporary lambda. The
    // state is a snapshot: typing during the wait does not change what is saved. The two QPointers
    // become null if their objects are destroyed.
    [](QPointer<ProfileActions> self, QPointer<SetupController> editor, SetupState state,
       QString name) -> QCoro::Task<> {
        QString message;
        try {
            ProfileStore store = profileStore();
            if (store.nameTaken(name)) {
                message = text("/lib/pages/profiles/error/name_taken");
            } else {
                profiles::Profile profile;
                profile.name = name;
                for (const QString &field : profiles::profileFields())
                    profile.values.insert(field, state.value(field));
                // The profile is added before its passwords, since keepPasswords() needs the id; a
                // cancelled wait therefore has to remove it again.
                const uint32_t id = store.add(profile);
                // The monitor whose form became the profile is its number 1: once written, the
                // counter moves past it and the next monitor gets number 2. A form filled from
                // a profile stays that profile's monitor.
                const bool counted = editor && !editor->appliedProfile();
                // Done before the wait, so a configuration sent while the keyring is still being
                // asked already carries the profile and number 1.
                if (counted)
                    editor->setAppliedProfile(AppliedProfile{id, 1});
                QVariantMap passwords;
                for (const QString &field : profiles::passwordFields())
                    passwords.insert(field, state.value(field));
                // Everything after this line may run much later, which is why `editor` and `self`
                // are tested again before use.
                const profiles::Kept kept = co_await keepPasswords(id, passwords);
                // The box it began in, even if the demo began or ended since.
                if (kept.cancelled) {
                    // The user stopped waiting for the keyring: nothing is saved.
                    store.remove(id);
                    message = text("/lib/pages/profiles/keyring/not_saved", {{"name", name}});
                } else {
                    store.setKeptPasswords(id, kept.fields);
                    // True only if at least one password was filled in and none was kept. With two
                    // filled in and one kept, or with none filled in, it is false and the note is
                    // cleared.
                    const bool lost = std::any_of(passwords.cbegin(), passwords.cend(),
                                                  [&](const QVariant &v) { return !v.toString().isEmpty(); }) &&
                                      kept.fields.isEmpty();
                    if (editor)
                        editor->setProfileNote(lost ? notKeptText(kept.error) : QString());
                    message = text(counted ? "/lib/pages/setup/profile/saved_counted"
                                           : "/lib/pages/setup/profile/saved",
                                   {{"name", name}});
                }
            }
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            message = text("/lib/pages/profiles/error/store");
        }
        // Reached after success, cancellation and failure alike; without it the form would stay
        // busy. The message below is shown even when this object is gone.
        if (self)
            self->setSaving(false);
        AppController::instance()->ksnackbar(message);
    }(this, m_controller, m_controller->state(), trimmed);
}

void ProfileActions::apply(int id)
{
    if (!m_controller || working())
        return;
    // This only starts the fill; its progress comes back through fillingChanged and its password
    // note through profileNoteChanged.
    m_controller->fillFromProfile(static_cast<uint32_t>(id));
}
