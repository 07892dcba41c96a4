// Time from a press on the configuration tab to the first frame that shows the form, for a
// monitor with a full configuration (every section expanded). The tool and a simulated
// monitor run in this process on loopback; the window renders offscreen.
//
//     build/bin/bench_setup_tab [runs]        (default 30)

#include "connect/connect_controller.h"
#include "tool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

Json fullIdentity()
{
    Json identity = defaultSimIdentity();
    identity["dfwv"] = "2.1.3"; // every gated row drawn with its warning
    Json &c = identity["dconfig"];
    c["dwifi"]["static"] = Json::parse(R"({"ip":"10.0.0.5","submask":"255.255.255.0","gateway":"10.0.0.1"})");
    c["dethernet"]["static"] =
        Json::parse(R"({"ip":"10.1.0.5","submask":"255.255.0.0","gateway":"10.1.0.1","dns":"1.1.1.1"})");
    c["dbroker_uri"] = "mqtt.example.com";
    c["dmodbus"] = 3;
    c["bacnet"]["dbacnet_id"] = 1234;
    c["dmqtt2nd"]["tls_enable"] = true;
    c["dmqtt2nd"]["tls_server_certificate"] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
    return identity;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Shell::loadFonts();
    ConnectController::setWaitForTests(std::chrono::milliseconds(10));

    SimOptions options;
    options.identity = fullIdentity();
    const auto sim = startSim(std::move(options));
    QTemporaryDir dir;
    seedSettings(dir.path(), true);
    Tool tool(dir.path(), sim->port());
    tool.connectMonitor();

    QQuickWindow *window = tool.window();
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        // The connected view keeps its editor, so each run joins the monitor afresh.
        AppController::instance()->resetDevice();
        QTest::qWait(50);
        tool.connectMonitor();
        // Let the view settle and the old form go before the next press.
        QTest::qWait(100);
        bool shown = false;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (tool.item("setupForm") && tool.item("setup/hchoAqiEnabled"))
                shown = true;
        });
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(tool.item("tab1"), "clicked");
        while (!shown && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = clock.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        if (!shown) {
            std::fprintf(stderr, "the form never showed\n");
            return 1;
        }
        if (i > 0) // the first opening also compiles the form's files
            times.push_back(ms);
        else
            std::printf("first opening: %.1f ms\n", ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("tab press to the form's first frame, %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
                times[times.size() / 2], times.front(), times.back());
    return 0;
}
