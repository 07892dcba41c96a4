/*
 * Lists the stored profiles and carries out what the user does with them: rename, copy, remove,
 * renumber, export and import. The list is read on the store's worker and handed back to the main
 * thread, where listed() accepts only the newest one. Copying, exporting and importing may wait
 * for the keyring, so they are coroutines that share the m_working flag and finish through done().
 * done() only queues its message; listed() tells it once the fresh list is in place. rename() and
 * setNumbering() return their refusal to the caller instead, and refresh the list when they
 * succeed.
 */
#include "profiles/profiles_controller.h"

#include "db/store_directory.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "util/save_file.h"
#include "util/stdout_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

using namespace profile_services;

namespace {

// An optional that holds an empty text still counts as set, so a test can also play the case of no
// downloads directory.
std::optional<QString> g_exportDirectoryForTests;
std::optional<QByteArray> g_fileDialogProbeForTests;

// The modules of the window Qt 6.4 shows for a FileDialog where the desktop offers none of its
// own: its dialog types, the QML that draws them, and the folder listing that QML imports.
// (test_qml_modules finds them in Qt's files and checks that the package installs them.)
constexpr char kFileDialogProbe[] = "import QtQml\n"
                                    "import QtQuick.Dialogs\n"
                                    "import QtQuick.Dialogs.quickimpl\n"
                                    "import Qt.labs.folderlistmodel\n"
                                    "QtObject {}\n";

QString exportDirectory()
{
    return g_exportDirectoryForTests ? *g_exportDirectoryForTests : downloadsDirectory();
}

// A file name from a profile name: letters, digits, "-", "_" and "." kept, the rest "_".
QString fileNameFor(const QString &name)
{
    QString safe;
    // Replaced one UTF-16 unit at a time: "Büro 2/a" gives "B_ro_2_a" and so
    // "profile_B_ro_2_a.json". No path separator gets through, so the result is a single file
    // name.
    for (QChar c : name) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'-' || c == u'_' || c == u'.';
        safe.append(keep ? c : u'_');
    }
    if (safe.startsWith(u'.'))
        safe.prepend(u'_');
    return QStringLiteral("profile_%1.json").arg(safe);
}

QString sequenceText(const std::optional<profiles::Sequence> &s)
{
    return s ? QString::number(s->start) : QString();
}

// Without a sequence the dialog's step field shows 1. That is harmless on the way back, because
// setNumbering() ignores the step when the start is blank.
QString stepText(const std::optional<profiles::Sequence> &s)
{
    return s ? QString::number(s->step) : QStringLiteral("1");
}

// Gives one line such as "Modbus 10+2 · BACnet 1000+1", each sequence as its start and step.
// Sequences that are not set are left out, so a profile without a device name and sequences gives
// an empty text.
QString summary(const profiles::Numbering &n)
{
    QStringList parts;
    if (!n.deviceName.isEmpty())
        parts << n.deviceName;
    if (n.modbus)
        parts << QStringLiteral("Modbus %1+%2").arg(n.modbus->start).arg(n.modbus->step);
    if (n.bacnetId)
        parts << QStringLiteral("BACnet %1+%2").arg(n.bacnetId->start).arg(n.bacnetId->step);
    if (n.wifiIp)
        parts << QStringLiteral("Wi-Fi %1+%2").arg(n.wifiIp->start).arg(n.wifiIp->step);
    if (n.ethernetIp)
        parts << QStringLiteral("Ethernet %1+%2").arg(n.ethernetIp->start).arg(n.ethernetIp->step);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

ProfilesController::ProfilesController(QObject *parent) : QObject(parent)
{
    // The list is not there yet when the constructor returns; it arrives through listed(), from
    // the event loop.
    refresh();
}

void ProfilesController::setExportDirectoryForTests(std::optional<QString> directory)
{
    g_exportDirectoryForTests = std::move(directory);
}

void ProfilesController::refresh()
{
    // Reading a profile may take long (a large file, a slow disk): the store's worker reads
    // them, and the cache keeps what each stored text gave for the next listing.
    BoxStore &store = AppContext::instance().store();
    // Each listing takes a number, and listed() compares it with the latest. Of two calls numbered
    // 4 and 5, only the result of 5 is used, whichever comes back first.
    const uint64_t listing = ++m_listing;
    // The worker only carries `self` along. It is tested and used on the main thread, where the
    // test cannot race with the controller's destruction.
    store.worker().post([&store, listing, self = QPointer(this)] {
        // Declared outside the try block, so that a store that fails still delivers an empty list.
        // listed() then runs all the same and the messages waiting in m_outcomes are told.
        std::vector<ProfileStore::Entry> entries;
        try {
            entries = ProfileStore(store).list();
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
        }
        // Posted to the application object and not to the controller, which may be destroyed while
        // the worker is still reading.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, listing, entries = std::move(entries)] {
                if (!self)
                    return;
                QVariantList profiles;
                for (const auto &e : entries) {
                    const bool damaged = e.damage.has_value();
                    // A damaged profile counts as read-only too, which leaves its numbering text
                    // empty below. It keeps its name if one could be read; only a nameless one is
                    // called by its id.
                    const bool readOnly = damaged || e.profile.readOnly();
                    profiles.append(QVariantMap{
                        {"id", e.id},
                        {"name", damaged && e.profile.name.isEmpty()
                                     ? text("/lib/pages/profiles/damaged_name", {{"id", QString::number(e.id)}})
                                     : e.profile.name},
                        {"next", QVariant::fromValue<qint64>(e.profile.numbering.next)},
                        {"exhausted", e.profile.numbering.exhausted},
                        {"readOnly", readOnly},
                        {"damaged", damaged},
                        {"passwords", !e.keptPasswords.isEmpty()},
                        {"numbering", readOnly ? QString() : summary(e.profile.numbering)}});
                }
                self->listed(listing, profiles);
            },
            Qt::QueuedConnection);
    });
}

void ProfilesController::listed(uint64_t listing, const QVariantList &profiles)
{
    if (listing != m_listing)
        return; // a later listing is on its way
    m_profiles = profiles;
    m_loaded = true;
    Q_EMIT changed();
    // The queue is emptied before the loop, so that a slot of message() that leads to another
    // done() adds to a new queue and not to the one being walked. The messages follow changed(),
    // so the screen already holds the new list when they appear.
    for (const auto &[ok, message] : std::exchange(m_outcomes, {})) {
        AppController::instance()->ksnackbar(message);
        Q_EMIT this->message(ok, message);
    }
}

bool ProfilesController::reviewEnabled() const
{
    try {
        return profileStore().reviewEnabled();
    } catch (const std::exception &) {
        // When the setting cannot be read, the review counts as on.
        return true;
    }
}

void ProfilesController::setReviewEnabled(bool on)
{
    try {
        profileStore().setReviewEnabled(on);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        done(false, text("/lib/pages/profiles/error/store"));
    }
    // Emitted after a failure too, so that a control bound to the property goes back to the value
    // in force.
    Q_EMIT changed();
}

void ProfilesController::setWorking(bool working)
{
    // Signals only a real change. done() can therefore clear the flag even when no work was
    // marked, as after a failed remove().
    if (m_working == working)
        return;
    m_working = working;
    Q_EMIT workingChanged();
}

// Ends an action. The message is not shown here: it waits in m_outcomes until a listing is
// accepted, and if a later refresh() overtakes this one, it waits for that one.
void ProfilesController::done(bool ok, const QString &message)
{
    setWorking(false);
    m_outcomes.emplace_back(ok, message);
    refresh();
}

// Tries the name itself, then the name with the suffix, then with a number from 2 on: with the
// suffix "copy", "Hall" leads to "Hall copy", "Hall copy 2", "Hall copy 3". A store that fails
// throws through here, so callers need a try block around it.
QString ProfilesController::freeName(const QString &name) const
{
    ProfileStore store = profileStore();
    if (!store.nameTaken(name))
        return name;
    const QString copy = text("/lib/pages/profiles/copy_suffix");
    for (int i = 1;; ++i) {
        const QString candidate =
            i == 1 ? QStringLiteral("%1 %2").arg(name, copy) : QStringLiteral("%1 %2 %3").arg(name, copy).arg(i);
        if (!store.nameTaken(candidate))
            return candidate;
    }
}

QString ProfilesController::rename(int id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (const QString refusal = nameRefusal(trimmed); !refusal.isEmpty())
        return refusal;
    try {
        ProfileStore store = profileStore();
        auto e = store.get(id);
        if (!e)
            return text("/lib/pages/profiles/error/store");
        if (e->profile.readOnly())
            return text("/lib/pages/profiles/read_only");
        // The profile's own id is passed along, so that its present name does not count as taken
        // and can be saved unchanged.
        if (store.nameTaken(trimmed, e->id))
            return text("/lib/pages/profiles/error/name_taken");
        e->profile.name = trimmed;
        store.put(e->id, e->profile);
    } catch (const std::exception &ex) {
        printLine(QString::fromUtf8(ex.what()));
        return text("/lib/pages/profiles/error/store");
    }
    refresh();
    return {};
}

void ProfilesController::duplicate(int id)
{
    if (m_working)
        return;
    setWorking(true);
    // The lambda captures nothing on purpose: a coroutine keeps its parameters until it ends, but
    // captures live in the lambda object, which is gone after this statement. The same holds for
    // the coroutines below. `self` becomes null if the controller is destroyed during a wait.
    [](QPointer<ProfilesController> self, uint32_t id) -> QCoro::Task<> {
        bool ok = false;
        // Starts as the failure text, so that a profile not found or an exception ends in the
        // right message without a branch of its own.
        QString message = text("/lib/pages/profiles/error/store");
        try {
            ProfileStore store = profileStore(); // kept to the end, even if the demo begins or ends meanwhile
            auto e = store.get(id);
            if (e && self) {
                const QString original = e->profile.name;
                e->profile.name = self->freeName(e->profile.name);
                // The copy is stored before the keyring is asked, because its passwords are kept
                // under the new id. This is why a cancelled wait has to remove it again.
                const uint32_t copy = store.add(e->profile);
                const profiles::Read read = co_await readPasswords(id, e->keptPasswords);
                profiles::Kept kept;
                if (!read.cancelled)
                    kept = co_await keepPasswords(copy, read.passwords);
                if (read.cancelled || kept.cancelled) {
                    // The user stopped waiting for the keyring: no copy.
                    store.remove(copy);
                    message = text("/lib/pages/profiles/keyring/not_duplicated", {{"name", original}});
                } else {
                    store.setKeptPasswords(copy, kept.fields);
                    ok = true;
                    // The copy stands even when some passwords could not be carried over, so `ok`
                    // stays true and only the message differs. With three passwords in the
                    // original and two kept, the user is told why: the error of keeping if there
                    // is one, else that of reading.
                    message = kept.fields.size() < e->keptPasswords.size()
                                  ? notKeptText(kept.error.isEmpty() ? read.error : kept.error)
                                  : text("/lib/pages/setup/profile/saved", {{"name", e->profile.name}});
                }
            }
        } catch (const std::exception &ex) {
            printLine(QString::fromUtf8(ex.what()));
        }
        if (self)
            self->done(ok, message);
    }(this, static_cast<uint32_t>(id));
}

void ProfilesController::remove(int id)
{
    QStringList kept;
    QString name;
    try {
        // The password fields and the name are read before the profile goes, since the keyring
        // call and its message need them afterwards.
        ProfileStore store = profileStore();
        if (const auto e = store.get(id)) {
            kept = e->keptPasswords;
            name = e->profile.name;
        }
        store.remove(id);
    } catch (const std::exception &ex) {
        printLine(QString::fromUtf8(ex.what()));
        done(false, text("/lib/pages/profiles/error/store"));
        return;
    }
    // The passwords go too; a store that does not answer keeps them, unreachable. One whose
    // wait the user cancelled may still remove them if its window is answered later.
    [](uint32_t id, QStringList kept, QString name) -> QCoro::Task<> {
        if (!co_await forgetPasswords(id, kept))
            AppController::instance()->ksnackbar(text("/lib/pages/profiles/keyring/passwords_left", {{"name", name}}));
    }(id, kept, name);
    // Does not wait for the keyring: the coroutine above returns at its first suspension, so the
    // profile leaves the list while its passwords are still being removed.
    refresh();
}

// Gives the texts for the dialog under the same keys that setNumbering() reads back, so the two
// must change together. Address starts are texts already, while the other starts are numbers
// turned into text. A missing profile or a failing store gives an empty map.
QVariantMap ProfilesController::numbering(int id) const
{
    try {
        const auto e = profileStore().get(id);
        if (!e)
            return {};
        const profiles::Numbering &n = e->profile.numbering;
        const auto address = [](const std::optional<profiles::AddressSequence> &s) { return s ? s->start : QString(); };
        const auto addressStep = [](const std::optional<profiles::AddressSequence> &s) {
            return s ? QString::number(s->step) : QStringLiteral("1");
        };
        return {{"next", QString::number(n.next)},          {"deviceName", n.deviceName},
                {"modbusStart", sequenceText(n.modbus)},    {"modbusStep", stepText(n.modbus)},
                {"bacnetStart", sequenceText(n.bacnetId)},  {"bacnetStep", stepText(n.bacnetId)},
                {"wifiIpStart", address(n.wifiIp)},         {"wifiIpStep", addressStep(n.wifiIp)},
                {"ethernetIpStart", address(n.ethernetIp)}, {"ethernetIpStep", addressStep(n.ethernetIp)}};
    } catch (const std::exception &ex) {
        printLine(QString::fromUtf8(ex.what()));
        return {};
    }
}

QString ProfilesController::setNumbering(int id, const QVariantMap &fields)
{
    try {
        ProfileStore store = profileStore();
        auto e = store.get(id);
        if (!e)
            return text("/lib/pages/profiles/error/store");
        if (e->profile.readOnly())
            return text("/lib/pages/profiles/read_only");
        // The dialog's texts go through the same reader as an imported file, so the same
        // ranges hold and the message names the member.
        Json n = Json::object();
        const auto field = [&](const char *key) { return fields.value(QLatin1String(key)).toString().trimmed(); };
        // A text that is no whole number is passed on as a string, so that the reader refuses it:
        // "12" becomes 12, "12a" stays "12a".
        const auto number = [](const QString &t) -> Json {
            bool ok = false;
            const qlonglong v = t.toLongLong(&ok);
            return ok ? Json(v) : Json(json::toStd(t));
        };
        n["next"] = number(field("next"));
        if (!field("deviceName").isEmpty())
            n["deviceName"] = json::toStd(field("deviceName"));
        const auto sequence = [&](const char *key, const char *start, const char *step, bool address) {
            if (field(start).isEmpty())
                return;
            n[key] = Json{{"start", address ? Json(json::toStd(field(start))) : number(field(start))},
                          {"step", number(field(step))}};
        };
        sequence("modbus", "modbusStart", "modbusStep", false);
        sequence("bacnetId", "bacnetStart", "bacnetStep", false);
        sequence("wifiIp", "wifiIpStart", "wifiIpStep", true);
        sequence("ethernetIp", "ethernetIpStart", "ethernetIpStep", true);
        // The whole profile is written out, without passwords, and read again with the new
        // numbering. The numbering object is replaced and not merged, so a sequence whose start
        // was cleared is gone from the profile. Nothing is stored unless the reader accepts the
        // result.
        Json object = e->profile.toJson(false);
        object["numbering"] = n;
        auto read = profiles::Profile::fromJson(object);
        if (const auto *problem = std::get_if<profiles::Problem>(&read))
            return problemText(*problem);
        store.put(e->id, std::get<profiles::Profile>(read));
    } catch (const std::exception &ex) {
        printLine(QString::fromUtf8(ex.what()));
        return text("/lib/pages/profiles/error/store");
    }
    refresh();
    return {};
}

void ProfilesController::exportProfile(int id, bool withPasswords)
{
    const QString directory = exportDirectory();
    QString name;
    // An exception needs no handling of its own: the name stays empty, and the check below turns
    // that into the refusal.
    try {
        if (const auto e = profileStore().get(id))
            name = e->profile.name;
    } catch (const std::exception &) {
    }
    if (directory.isEmpty() || name.isEmpty()) {
        done(false, text("/lib/pages/profiles/error/write_file"));
        return;
    }
    exportTo(id, QDir(directory).filePath(fileNameFor(name)), withPasswords);
}

void ProfilesController::exportTo(int id, const QString &path, bool withPasswords)
{
    if (m_working)
        return;
    setWorking(true);
    [](QPointer<ProfilesController> self, uint32_t id, QString path, bool withPasswords) -> QCoro::Task<> {
        bool ok = false;
        QString message = text("/lib/pages/profiles/error/write_file");
        try {
            auto e = profileStore().get(id);
            if (e) {
                // The keyring is asked only when passwords are wanted and the profile is not
                // read-only, so an export without them never waits.
                if (withPasswords && !e->profile.readOnly()) {
                    const profiles::Read read = co_await readPasswords(id, e->keptPasswords);
                    if (read.cancelled) {
                        // The user stopped waiting for the keyring: no file.
                        if (self)
                            self->done(false, text("/lib/pages/profiles/keyring/not_exported",
                                                   {{"name", e->profile.name}}));
                        // Returns here because done() has already been called; going on to the end
                        // would write the file and report a second time.
                        co_return;
                    }
                    e->profile.passwords = read.passwords;
                }
                const QByteArray bytes = QByteArray::fromStdString(e->profile.toJson(withPasswords).dump(2)) + '\n';
                // An empty reason means the file was written. Otherwise the path and the reason
                // are printed, and the user's message carries the reason.
                const QString reason = saveWhole(path, bytes);
                if (reason.isEmpty()) {
                    ok = true;
                    message = text("/lib/pages/profiles/exported", {{"path", QDir::toNativeSeparators(path)}});
                } else {
                    printLine(QStringLiteral("Cannot write %1: %2").arg(path, reason));
                    message = text("/lib/pages/profiles/error/write_file_reason", {{"reason", reason}});
                }
            }
        } catch (const std::exception &ex) {
            printLine(QString::fromUtf8(ex.what()));
        }
        if (self)
            self->done(ok, message);
    }(this, static_cast<uint32_t>(id), path, withPasswords);
}

// The same directory the exports go to, so an exported profile is at hand when the window opens.
// Without a directory the URL is empty.
QUrl ProfilesController::importFolder() const
{
    const QString directory = exportDirectory();
    return directory.isEmpty() ? QUrl() : QUrl::fromLocalFile(directory);
}

QString ProfilesController::fileDialogProblem() const
{
    QQmlEngine *engine = qmlEngine(this);
    // An object no QML engine knows cannot probe, and no problem is reported then.
    if (!engine)
        return {};
    QQmlComponent probe(engine);
    // Compiled only, never created, so no window appears. The file name given here is not read; it
    // serves as the base URL and names the probe in the errors printed below.
    probe.setData(g_fileDialogProbeForTests ? *g_fileDialogProbeForTests : QByteArray(kFileDialogProbe),
                  QUrl(QStringLiteral("brv-file-dialog-probe.qml")));
    if (!probe.isError())
        return {};
    // The module to name: the one Qt reports missing, else the dialog's own.
    static const QRegularExpression missing(QStringLiteral("module \"([^\"]+)\" is not installed"));
    QString module = QStringLiteral("QtQuick.Dialogs");
    const auto errors = probe.errors();
    // Stops at the first error that names a module: `module "Qt.labs.folderlistmodel" is not
    // installed` gives "Qt.labs.folderlistmodel". If none matches, all the errors are printed and
    // the default name stands.
    for (const QQmlError &e : errors) {
        qWarning().noquote() << e.toString();
        const auto match = missing.match(e.description());
        if (match.hasMatch()) {
            module = match.captured(1);
            break;
        }
    }
    return text("/lib/pages/profiles/error/file_dialog", {{QStringLiteral("module"), module}});
}

void ProfilesController::setFileDialogProbeForTests(std::optional<QByteArray> qml)
{
    g_fileDialogProbeForTests = std::move(qml);
}

void ProfilesController::importFile(const QUrl &file)
{
    importPath(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

void ProfilesController::importPath(const QString &path)
{
    if (m_working)
        return;
    auto file = profiles::readProfileFile(path);
    // An empty result means the file could not be read at all. A file that was read but refused
    // carries a Problem, which is told below with the file's name.
    if (!file) {
        done(false, text("/lib/pages/profiles/error/read_file"));
        return;
    }
    auto &read = *file;
    if (const auto *problem = std::get_if<profiles::Problem>(&read)) {
        done(false, problemText(*problem, 0, QFileInfo(path).fileName()));
        return;
    }
    // Set only now, after the file has been read and accepted. Until the coroutine ends in done(),
    // further copies, exports and imports return at once.
    setWorking(true);
    [](QPointer<ProfilesController> self, profiles::Profile profile) -> QCoro::Task<> {
        bool ok = false;
        QString message = text("/lib/pages/profiles/error/store");
        try {
            // The first wait comes only at keepPasswords(), so the controller still exists here.
            // After that wait it may be gone, which is why `self` is tested again before done().
            if (self)
                profile.name = self->freeName(profile.name);
            const QVariantMap passwords = profile.passwords;
            ProfileStore store = profileStore(); // kept to the end, even if the demo begins or ends meanwhile
            // Stored first, since the passwords are kept under the id that add() returns; a
            // cancelled wait takes the profile out again.
            const uint32_t id = store.add(profile);
            const profiles::Kept kept = co_await keepPasswords(id, passwords);
            if (kept.cancelled) {
                // The user stopped waiting for the keyring: nothing is imported.
                store.remove(id);
                message = text("/lib/pages/profiles/keyring/not_imported", {{"name", profile.name}});
            } else {
                store.setKeptPasswords(id, kept.fields);
                ok = true;
                // A read-only profile is announced as such even if passwords are missing too.
                // Otherwise a file with four passwords of which three were kept is still imported,
                // and the message says why one is not.
                if (profile.readOnly())
                    message = text("/lib/pages/profiles/imported_read_only", {{"name", profile.name}});
                else if (kept.fields.size() < passwords.size())
                    message = notKeptText(kept.error);
                else
                    message = text("/lib/pages/profiles/imported", {{"name", profile.name}});
            }
        } catch (const std::exception &ex) {
            printLine(QString::fromUtf8(ex.what()));
        }
        if (self)
            self->done(ok, message);
    }(this, std::move(std::get<profiles::Profile>(read)));
}
