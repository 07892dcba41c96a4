#pragma once

#include "models/device.h"
#include "session/field_session.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class DemoMode;

// The application-wide state: the connected monitor, or none. Also carries the message
// bar, which every screen uses.
class AppController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool connected READ connected NOTIFY deviceChanged)
    Q_PROPERTY(int connection READ connection NOTIFY deviceChanged)
    Q_PROPERTY(QVariantMap device READ deviceMap NOTIFY deviceChanged)
    Q_PROPERTY(bool desktop READ isDesktop CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // The tool talks to its built-in demo monitor and keeps a separate, temporary history.
    Q_PROPERTY(bool demo READ demo NOTIFY demoChanged)
    Q_PROPERTY(QStringList demoChoices READ demoChoices CONSTANT)

public:
    static AppController *instance();
    static AppController *create(QQmlEngine *, QJSEngine *);

    const std::optional<Device> &device() const { return m_device; }
    bool connected() const { return m_device.has_value(); }
    int connection() const { return m_connection; } // changes with every connection
    QVariantMap deviceMap() const;
    static bool isDesktop();
    static QString versionText();

    void setDevice(Device device);
    Q_INVOKABLE void resetDevice();

    bool demo() const { return m_demo; }
    void setDemo(bool demo);
    // The demo the shell made; none in tests that do without it.
    DemoMode *demoMode() const { return m_demoMode; }
    void setDemoMode(DemoMode *demo) { m_demoMode = demo; }
    QStringList demoChoices() const;
    // Ends the demo: back to the prompt, the real monitor and the real history.
    Q_INVOKABLE void leaveDemo();

    // Has the connected monitor's editor filled from `fill` (now if it is shown, else when
    // it loads) and asks for it to be shown.
    void fillEditor(EditorFill fill);
    // A fill waits for the connected monitor's editor: the connected screen opens on it.
    Q_INVOKABLE bool editorFillWaiting() const;
    // Shows a message bar with an already translated text.
    Q_INVOKABLE void ksnackbar(const QString &text);
    // Puts `value` on the clipboard and says so, naming the field by its translated label.
    Q_INVOKABLE void copyField(const QString &label, const QString &value);

    // Runs `work` once the window has drawn its first frame, at once when it has (unless
    // `context` is gone by then). Work the first screen does not show waits for it, so that
    // the window appears sooner.
    void afterFirstFrame(QObject *context, std::function<void()> work);
    bool firstFrameShown() const { return m_firstFrameShown; }
    // The shell says when a new window is made and when it has drawn its first frame.
    void setFirstFrameShown(bool shown);

Q_SIGNALS:
    void deviceChanged();
    void demoChanged();
    void message(const QString &text);
    void editorWanted();
    void firstFrameDrawn();

private:
    // One instance for the run, shared by C++ and QML through instance() and create().
    explicit AppController(QObject *parent = nullptr);

    std::optional<Device> m_device;
    int m_connection = 0;
    bool m_demo = false;
    DemoMode *m_demoMode = nullptr;
    bool m_firstFrameShown = false;
};
