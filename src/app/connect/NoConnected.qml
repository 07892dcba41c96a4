import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brv

// The connection prompt: how to join the monitor's access point, and Configure.
Item {
    id: root
    // Back from a screen over it (Profiles may have changed the counter): the offer is read again.
    onVisibleChanged: if (visible) next.refreshOffer()
    ConnectController { id: connect }
    NextMonitorController { id: next; objectName: "nextMonitorController" }
    WifiController {
        id: wifi
        // While the wait runs it picks the joined monitor up itself, with its profile.
        onJoined: if (!next.waiting) connect.loadDevice()
    }

    // Centred while it fits; a prompt taller than the window (a long checklist, a small
    // window) scrolls from its top, where Configure is, instead of growing past it.
    Flickable {
        id: page
        objectName: "promptPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: (page.width - width) / 2
            y: Math.max(20, (page.height - implicitHeight) / 2)
            width: Math.min(root.width, Look.maxContentWidth) - 2 * (AppController.desktop ? 60 : 20)
            spacing: 20
            Label {
                objectName: "connectInstruction"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 16
                text: Look.t("/lib/main/connect_to_device_ap")
                Accessible.name: text
            }
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: Math.max(button.implicitWidth, busy.implicitWidth)
                implicitHeight: Math.max(button.implicitHeight, busy.implicitHeight)
                Button {
                    Accessible.onPressAction: if (enabled) clicked()
                    id: button
                    objectName: "configureButton"
                    anchors.centerIn: parent
                    visible: !connect.busy
                    enabled: !next.waiting
                    highlighted: true
                    padding: 15
                    text: Look.t("/common/configure")
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: connect.loadDevice()
                }
                BusyIndicator {
                    id: busy
                    objectName: "connectBusy"
                    anchors.centerIn: parent
                    visible: connect.busy
                    running: connect.busy
                    Accessible.name: Look.t("/lib/main/connecting")
                }
            }
            NextMonitorPanel {
                controller: next
                busy: connect.busy
                Layout.fillWidth: true
            }
            NearbyMonitors {
                wifi: wifi
                busy: connect.busy
                // Many monitors in range scroll inside the list: the prompt keeps its size.
                maxListHeight: Math.max(96, root.height / 4)
                Layout.fillWidth: true
                Layout.topMargin: 10
            }
            ConnectionChecklist {
                controller: connect
                Layout.fillWidth: true
                Layout.topMargin: 10
            }
            RowLayout {
                objectName: "demoRow"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                spacing: 10
                enabled: !connect.busy && !next.waiting
                ComboBox {
                    id: demoChoice
                    objectName: "demoChoice"
                    model: AppController.demoChoices
                    implicitContentWidthPolicy: ComboBox.WidestText
                    Accessible.name: Look.t("/lib/main/demo/choice")
                }
                Button {
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "demoButton"
                    flat: true
                    text: Look.t("/lib/main/demo/try")
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: connect.tryDemo(demoChoice.currentIndex)
                }
            }
        }
    }
}
