#pragma once

#include "session/app_context.h"

#include <QQmlComponent>
#include <QString>
#include <memory>
#include <vector>

class DemoMonitor;
class QQmlApplicationEngine;

// The start-up sequence: open the stores, read the language and the agreement flag, and
// show the tool, or, when the stores cannot be opened, a window that says where and why.
class Shell
{
public:
    struct Options {
        QString storeDirectory;
        Deployment deployment;
        Endpoint endpoint; // the composition root gives the monitor's (monitor_endpoint.h)
        TimeLimits limits;
        QString language; // "fr_FR" and the like: this run's language, not saved; empty: the saved one
    };

    Shell();
    ~Shell();
    // Loads the first window into `engine`. False when the tool could not start (the error
    // window is then shown instead).
    bool start(QQmlApplicationEngine &engine, Options options);
    // Starts loading the first window's types in the background; start() then finds them
    // loaded, or waits for the rest.
    void preload(QQmlApplicationEngine &engine);
    const QString &startupError() const { return m_error; }

    static void loadFonts();
    // Starts the built-in demo monitor and connects to it (the "--demo" flag). False when it
    // cannot be started; the tool then simply shows its prompt.
    static bool startDemo(int choice = 0);

private:
    void whenDrawn(QQmlApplicationEngine &engine);

    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<DemoMonitor> m_demo; // ends before the context it returns to
    QString m_error;
    std::vector<std::unique_ptr<QQmlComponent>> m_preloaded;
};
