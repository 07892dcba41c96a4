#pragma once

#include "controllers/app_context.h"

#include <QString>
#include <memory>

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
    };

    Shell();
    ~Shell();
    // Loads the first window into `engine`. False when the tool could not start (the error
    // window is then shown instead).
    bool start(QQmlApplicationEngine &engine, Options options);
    const QString &startupError() const { return m_error; }

    static void loadFonts();

private:
    std::unique_ptr<AppContext> m_context;
    QString m_error;
};
