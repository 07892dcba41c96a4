#pragma once

#include "profiles/secret_store.h"
#include "session/app_context.h"
#include "session/demo_mode.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <vector>

class SimServer;

// One monitor the demo can play: a model and firmware pair.
struct DemoChoice {
    QString model;
    QString firmware;
    QString label; // shown as it is: model and version are technical names
};

// A simulated monitor inside the tool, for trying it without hardware. While the demo runs
// the tool talks to it on loopback and keeps its settings and history in a temporary folder
// of its own, and the passwords of the profiles saved there in memory: nothing it does
// reaches the real history or the desktop's secret store. Leaving the demo discards both.
class DemoMonitor : public DemoMode
{
public:
    // `real` is the context the tool goes back to when the demo ends.
    explicit DemoMonitor(AppContext &real);
    ~DemoMonitor() override;
    DemoMonitor(const DemoMonitor &) = delete;
    DemoMonitor &operator=(const DemoMonitor &) = delete;

    // The one the shell made, or none.
    static DemoMonitor *instance();

    // Removes the folders that demos of copies of the tool that were killed left in `temp`:
    // only folders named as the demo names its own, owned by this user, not links, whose
    // store no running copy holds and untouched for `settled` (a demo that is starting has
    // its folder before its store). The number removed.
    static int removeStaleFolders(const QString &temp, std::chrono::seconds settled = std::chrono::minutes(1));
    // The name of the demo's folders: this prefix, then random characters.
    static QString folderPrefix();

    // One per row of the firmware feature table, newest first, and one firmware too old
    // for most settings.
    static const QList<DemoChoice> &choices();

    bool active() const { return m_context != nullptr; }
    QStringList labels() const override;
    // Starts the simulated monitor (or turns it into another model) and switches the tool
    // to it. False when it cannot be started; the reason goes to stderr.
    bool enter(int choice) override;
    // Back to the real monitor and history; the demo's folder is removed.
    void leave() override;

    // For tests and measurements: where the demo keeps its records, and its monitor.
    QString directory() const;
    SimServer *simulator() const { return m_sim.get(); }
    // Where the demo's profiles keep their passwords.
    MemorySecretStore &secrets() { return m_secrets; }

private:
    AppContext &m_real;
    std::unique_ptr<SimServer> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The demo's profiles are as temporary as its history: their passwords stay here, never
    // in the desktop's store. Outlives the contexts that point to it; emptied when the demo ends.
    MemorySecretStore m_secrets;
    std::unique_ptr<AppContext> m_context;
    // Contexts of demos that ended. An exchange still under way when the demo ended may
    // resume and reach its context afterwards, so they live until the tool closes; their
    // folders are gone already.
    std::vector<std::unique_ptr<AppContext>> m_retired;
};
