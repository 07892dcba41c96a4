import QtQuick
import QtQuick.Window
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: window
    required property bool showEula
    width: Math.min(1280, Screen.desktopAvailableWidth)
    height: Math.min(800, Screen.desktopAvailableHeight)
    visible: true
    title: "BRV"
    color: Look.background
    Material.theme: Material.Light
    Material.accent: Look.accent
    Material.primary: Look.accent
    header: DemoBanner { stack: stack }

    // Named routes over the home screen.
    readonly property var routes: ({
        "/history": "HistoryPage.qml",
        "/debug": "DebugPage.qml",
        "/settings": "SettingsPage.qml",
        "/eula": "EulaPage.qml"
    })
    function openRoute(name) {
        stack.push(routes[name])
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: home
        // Desktop: slide in from the right with a fade, 10 ms.
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: stack.width; to: 0; duration: 10 }
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 10 }
            }
        }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 10 } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 10 } }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: 0; to: stack.width; duration: 10 }
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 10 }
            }
        }
        Component.onCompleted: if (window.showEula) stack.push("EulaPage.qml", {}, StackView.Immediate)
    }

    Component {
        id: home
        Page {
            objectName: "home"
            background: Rectangle { color: Look.background }
            header: ToolBar {
                Material.background: Look.accent
                Material.foreground: "white"
                RowLayout {
                    anchors.fill: parent
                    DrawerIcon { onClicked: drawer.open() }
                    Label {
                        Layout.fillWidth: true
                        text: AppController.desktop ? Look.t("/common/app_name") : ""
                        font.pixelSize: 20
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                    RoundButton {
                        Accessible.onPressAction: clicked()
                        objectName: "unlinkButton"
                        visible: AppController.connected
                        implicitWidth: 56
                        implicitHeight: 56
                        flat: true
                        Material.elevation: 0
                        font.family: Look.iconFont
                        font.pixelSize: 24
                        text: Look.iconUnlink
                        Accessible.name: "Unlink"
                        onClicked: AppController.resetDevice()
                    }
                }
            }
            AppDrawer {
                id: drawer
                onRouteChosen: name => window.openRoute(name)
            }
            Loader {
                anchors.fill: parent
                // A new connection makes a new connected screen, which starts on its first tab.
                sourceComponent: AppController.connected ? connectedView : promptView
                property int connection: AppController.connection
                onConnectionChanged: if (AppController.connected) { active = false; active = true }
            }
            Component { id: promptView; NoConnected {} }
            Component { id: connectedView; Index {} }
        }
    }

    // Screens with buttons at the bottom edge keep them above the message bars.
    readonly property real snackbarHeight: snackbars.height

    Snackbars {
        id: snackbars
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 100
    }
}
