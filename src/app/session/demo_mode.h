#pragma once

#include <QStringList>

// The demo as the rest of the tool sees it: the monitors it can play, entering and
// leaving it. The demo room provides it and the shell hands it to AppController, so that
// the prompt and the banner reach the demo without knowing how it is made.
class DemoMode
{
public:
    virtual ~DemoMode() = default;
    // One label per monitor the demo can play, in the order `enter` takes them.
    virtual QStringList labels() const = 0;
    // Switches the tool to the simulated monitor; false when it cannot start.
    virtual bool enter(int choice) = 0;
    // Back to the real monitor and records.
    virtual void leave() = 0;
};
