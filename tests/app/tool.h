#pragma once

// The real shell and screens in this process, for screen tests.

#include "configure/setup_controller.h"
#include "db/devices.h"
#include "db/settings.h"
#include "session/app_controller.h"
#include "shell.h"
#include "sim_server.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

Deployment testDeployment()
{
    return Deployment::load(QStringLiteral(BRV_BIN_DIR "/deployment.json"));
}

// Writes settings into a store directory before the tool starts, as an earlier run would.
void seedSettings(const QString &dir, bool eula, const QString &language = {}, bool debug = false)
{
    BoxStore store(dir);
    settings::initSettings(store);
    if (eula)
        settings::acceptEula(store);
    if (!language.isEmpty())
        settings::setLanguage(store, language);
    if (debug)
        settings::setDebug(store);
}

// The real shell and screens in this process, talking to a simulated monitor on loopback.
struct Tool {
    QString dir;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<Shell> shell;
    bool started = false;

    Tool(const QString &directory, quint16 port, std::chrono::milliseconds limit = 1500ms,
         std::optional<Deployment> deployment = std::nullopt)
        : dir(directory)
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        shell = std::make_unique<Shell>();
        Shell::Options options;
        options.storeDirectory = dir;
        options.deployment = deployment ? *deployment : testDeployment();
        options.endpoint = Endpoint{QStringLiteral("127.0.0.1"), port};
        options.limits = TimeLimits{limit, limit, limit, limit};
        started = shell->start(*engine, std::move(options));
    }
    ~Tool()
    {
        engine.reset();
        shell.reset();
    }
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(engine->rootObjects().value(0)); }
    // A visible item by name, searched through the visual tree (pages pushed on the stack
    // and popups included).
    QQuickItem *item(const char *name) const { return find(window()->contentItem(), name, true); }
    QObject *object(const char *name) const { return find(window()->contentItem(), name, false); }
    static QQuickItem *find(QQuickItem *from, const char *name, bool visibleOnly)
    {
        if (!from)
            return nullptr;
        if (visibleOnly && !from->isVisible())
            return nullptr;
        if (from->objectName() == QLatin1String(name))
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = find(child, name, visibleOnly))
                return found;
        }
        return nullptr;
    }
    void press(const char *name) const
    {
        // The stack takes no input while a page slides in or out.
        QTRY_VERIFY(!object("stack")->property("busy").toBool());
        QQuickItem *i = item(name);
        QVERIFY2(i, name);
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        if (window()->contentItem()->contains(centre))
            QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        else
            QMetaObject::invokeMethod(i, "clicked");
    }
    // Presses Configure and waits for the connected view.
    void connectMonitor() const
    {
        press("configureButton");
        QTRY_VERIFY(item("infoPage"));
    }
    QString text(const char *name) const
    {
        QObject *o = item(name);
        return o ? o->property("text").toString() : QString();
    }
    int stackDepth() const { return object("stack")->property("depth").toInt(); }
    // The shown configuration tab's controller, or null.
    SetupController *editor() const
    {
        QQuickItem *page = item("setupPage");
        return page ? page->findChild<SetupController *>(QStringLiteral("setupController"), Qt::FindDirectChildrenOnly)
                    : nullptr;
    }
};

// A simulated monitor on loopback that shares the test deployment's link key.
[[maybe_unused]] std::unique_ptr<SimServer> startSim(SimOptions options)
{
    options.secret = *testDeployment().link;
    auto sim = std::make_unique<SimServer>(std::move(options));
    sim->listen(QHostAddress::LocalHost, 0);
    return sim;
}

[[maybe_unused]] quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace
