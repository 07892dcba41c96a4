/*
 * Connects the Share dialog and the Plans screen to the application's site::Share, turning its
 * state into sentences in the current language. Most getters ask the share again at each call and
 * keep nothing; only the two number texts are held here, because they come from the store, and
 * readNumbers() fills them. The share's signals are passed on as changed(), on which QML reads the
 * properties again. share() checks its input before it writes, then goes through the plan file,
 * the share and the settings in that order. When it succeeds, and whenever stopSharing() ends, the
 * numbers are read again and changed() is emitted.
 */
#include "plans/site_controller.h"

#include "db/settings.h"
#include "db/store_directory.h"
#include "plans/as_built.h"
#include "plans/plan_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "util/failure.h"
#include "util/stdout_line.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSysInfo>
#include <algorithm>
#include <set>

using profile_services::text;

namespace {

constexpr int kNameLength = 40;

QString monitorText(const site::Conflict::Side &side)
{
    return text("/lib/pages/plans/site/monitor", {{"name", side.name}, {"udid", side.udid}});
}

QString localPath(const QString &folder)
{
    const QUrl url(folder);
    const QString path = url.isLocalFile() ? url.toLocalFile() : folder.trimmed();
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

SiteController::SiteController(QObject *parent) : QObject(parent)
{
    site::Share &share = AppContext::instance().siteShare();
    connect(&share, &site::Share::changed, this, &SiteController::changed);
    // A change of folder also reads the numbers again, since they are held here and not asked of
    // the share. With `this` as the context object, the connection ends when the controller is
    // destroyed.
    connect(&share, &site::Share::folderChanged, this, [this] {
        readNumbers();
        Q_EMIT changed();
    });
}

void SiteController::refreshNumbers()
{
    readNumbers();
    Q_EMIT changed();
}

void SiteController::readNumbers()
{
    // Cleared first, so that a store with no block, or one that throws, leaves both fields empty
    // and not with the texts of an earlier block.
    m_first.clear();
    m_last.clear();
    try {
        BoxStore &store = AppContext::instance().store();
        settings::initSettings(store);
        if (const auto block = settings::numberBlock(store)) {
            m_first = QString::number(block->first);
            m_last = QString::number(block->last);
        }
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
}

bool SiteController::sharing() const
{
    return AppContext::instance().siteShare().sharing();
}

QString SiteController::folder() const
{
    // Never read from the store here: the window would wait for the store's worker.
    return QDir::toNativeSeparators(AppContext::instance().siteShare().wanted());
}

QString SiteController::computer() const
{
    site::Share &share = AppContext::instance().siteShare();
    // The first eight characters of the id are enough to tell computers apart on screen; until the
    // id exists, "…" stands in its place.
    return text("/lib/pages/plans/site/this_computer",
                {{"name", share.computerName()},
                 {"id", share.computer().isEmpty() ? QStringLiteral("…") : share.computer().left(8)}});
}

QString SiteController::status() const
{
    site::Share &share = AppContext::instance().siteShare();
    if (!share.sharing())
        return {};
    // Held in a local, so that the computers and the monitors in the sentence are counted from the
    // same snapshot.
    const auto snapshot = share.snapshot();
    size_t computers = 0;
    for (const auto &f : snapshot->files)
        computers += f->problem.isEmpty() ? 1 : 0;
    // Files with a problem are not counted, and the count never falls below 1: four files of which
    // one has a problem give 3, and no file at all still gives 1.
    return text("/lib/pages/plans/site/status", {{"folder", QDir::toNativeSeparators(share.folder())},
                                                 {"computers", QString::number(std::max<size_t>(computers, 1))},
                                                 {"monitors", QString::number(snapshot->monitors())}});
}

QString SiteController::unreachable() const
{
    site::Share &share = AppContext::instance().siteShare();
    if (share.sharing() || share.problem().isEmpty())
        return {};
    const QString folder = QDir::toNativeSeparators(share.wanted());
    // A missing folder is a sentence of its own and needs no reason; any other problem is quoted
    // as the share reports it.
    QString out = share.folderMissing()
                      ? text("/lib/pages/plans/site/missing", {{"folder", folder}})
                      : text("/lib/pages/plans/site/unreachable", {{"folder", folder}, {"reason", share.problem()}});
    if (const size_t waiting = share.waiting(); waiting > 0)
        out += u' ' + text("/lib/pages/plans/site/waiting", {{"n", QString::number(waiting)}});
    return out;
}

QString SiteController::name() const
{
    return AppContext::instance().siteShare().computerName();
}

QString SiteController::conflictText(const site::Conflict &c)
{
    using Kind = site::Conflict::Kind;
    const QList<QPair<QString, QString>> values{{"plan", plans::planNameOfFile(c.plan)},
                                         {"row", QString::number(c.row)},
                                         {"value", c.value},
                                         {"monitora", monitorText(c.first)},
                                         {"monitorb", monitorText(c.second)},
                                         {"computera", c.first.computerName},
                                         {"computerb", c.second.computerName}};
    // The switch has no default, so a compiler that warns of unhandled enumerators points here
    // when a kind is added. A kind without a case would leave the key empty.
    const char *key = "";
    switch (c.kind) {
    case Kind::Row:
        key = "/lib/pages/plans/site/conflict/row";
        break;
    case Kind::Claim:
        key = "/lib/pages/plans/site/conflict/claim";
        break;
    case Kind::Modbus:
        key = "/lib/pages/plans/site/conflict/modbus";
        break;
    case Kind::Bacnet:
        key = "/lib/pages/plans/site/conflict/bacnet";
        break;
    case Kind::Ip:
        key = "/lib/pages/plans/site/conflict/ip";
        break;
    case Kind::ClaimWritten:
        key = "/lib/pages/plans/site/conflict/claim_written";
        break;
    }
    return text(key, values);
}

QStringList SiteController::conflicts() const
{
    QStringList out;
    site::Share &share = AppContext::instance().siteShare();
    if (!share.sharing())
        return out;
    for (const site::Conflict &c : share.snapshot()->conflicts)
        out << conflictText(c);
    return out;
}

QString SiteController::share(const QString &folderText, const QString &first, const QString &last, int planId,
                              const QString &nameText)
{
    const QString folder = localPath(folderText);
    if (folder.isEmpty())
        return text("/lib/pages/plans/site/error/no_folder");
    // The name stands in other computers' sentences and in the plan's technician column.
    const QString name = nameText.simplified();
    // simplified() has already turned tabs and line breaks into single spaces, so only other
    // control characters, such as U+0007, are refused here. The length is in UTF-16 units: 40
    // pass, 41 do not.
    if (name.size() > kNameLength ||
        std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return text("/lib/pages/plans/site/error/name", {{"n", QString::number(kNameLength)}});
    std::optional<settings::NumberBlock> block;
    // Both fields blank means no block, and that is stored too. As soon as one is filled, both
    // must be numbers: "100" and "199" pass, "5" and "5" is a block of one number, while "0" and
    // "9", "10" and "9", or "100" and a blank are refused.
    if (!first.trimmed().isEmpty() || !last.trimmed().isEmpty()) {
        bool okFirst = false;
        bool okLast = false;
        const qlonglong a = first.trimmed().toLongLong(&okFirst);
        const qlonglong b = last.trimmed().toLongLong(&okLast);
        if (!okFirst || !okLast || a < 1 || b < a)
            return text("/lib/pages/plans/site/error/numbers");
        block = settings::NumberBlock{a, b};
    }
    // False for a path that does not exist as well as for one that is a file.
    if (!QFileInfo(folder).isDir())
        return text("/lib/pages/plans/site/error/folder",
                    {{"folder", QDir::toNativeSeparators(folder)},
                     {"reason", text("/lib/pages/plans/site/error/not_folder")}});
    AppContext &context = AppContext::instance();
    BoxStore &store = context.store();
    try {
        // The plan first: a folder that takes no file is told before anything changes.
        if (planId > 0) {
            plans::PlanStore::init(store);
            // A plan id the store does not know writes no file, and the sharing goes on without
            // it.
            if (const auto plan = plans::PlanStore(store).get(uint32_t(planId)))
                site::writeWhole(QDir(folder).filePath(plans::sharedPlanFileName(*plan)), plans::planCsv(*plan));
        }
        site::Share &share = context.siteShare();
        // The name is set before the folder, so the old one is remembered: when setFolder()
        // throws, it is put back and the exception goes on to the outer handler, which makes the
        // sentence.
        const QString before = share.computerName();
        share.setComputerName(name.isEmpty() ? QSysInfo::machineHostName() : name);
        try {
            share.setFolder(folder);
        } catch (...) {
            share.setComputerName(before);
            throw;
        }
        settings::initSettings(store);
        settings::setSiteFolder(store, folder);
        // The host name is stored as an empty text, just like a field left blank, and not as a
        // name the user chose.
        settings::setSiteName(store, name == QSysInfo::machineHostName() ? QString() : name);
        settings::setNumberBlock(store, block);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        // A Failure may carry a reason meant for the sentence; without one, what() is shown.
        const auto *failure = dynamic_cast<const Failure *>(&e);
        const QString reason = failure && !failure->reason().isEmpty() ? failure->reason() : QString::fromUtf8(e.what());
        return text("/lib/pages/plans/site/error/folder", {{"folder", QDir::toNativeSeparators(folder)}, {"reason", reason}});
    }
    readNumbers();
    Q_EMIT changed();
    AppController::instance()->ksnackbar(
        text("/lib/pages/plans/site/shared", {{"folder", QDir::toNativeSeparators(folder)}}));
    return {};
}

void SiteController::stopSharing()
{
    AppContext &context = AppContext::instance();
    try {
        // The share ends before the settings are cleared. The stored name of this computer is not
        // touched here, unlike the folder and the block of numbers.
        context.siteShare().setFolder({});
        settings::initSettings(context.store());
        settings::setSiteFolder(context.store(), {});
        settings::setNumberBlock(context.store(), std::nullopt);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    readNumbers();
    Q_EMIT changed();
    AppController::instance()->ksnackbar(text("/lib/pages/plans/site/stopped"));
}

QUrl SiteController::folderUrl() const
{
    const QString shared = AppContext::instance().siteShare().folder();
    return QUrl::fromLocalFile(shared.isEmpty() ? documentsDirectory() : shared);
}

QString SiteController::folderDialogProblem() const
{
    QQmlEngine *engine = qmlEngine(this);
    // A controller that no QML engine knows has nothing to probe with, so no problem is reported.
    if (!engine)
        return {};
    QQmlComponent probe(engine);
    // The text is only compiled, never created: a module that is not installed shows up as a
    // component error here, before the window is asked to open.
    probe.setData("import QtQml\nimport QtQuick.Dialogs\nQtObject {}\n", QUrl());
    if (probe.isError())
        return text("/lib/pages/profiles/error/file_dialog", {{"module", QStringLiteral("QtQuick.Dialogs")}});
    return {};
}
