// The reference for start-up time: a bare Qt Quick Controls (Material) window with one
// label and one button, started the same way as the tool.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1280; height: 800; visible: true; title: "bare"
    Column {
        anchors.centerIn: parent
        Label { text: "To set up your device, press Configure." }
        Button { text: "Configure"; highlighted: true }
    }
})");
    return app.exec();
}
