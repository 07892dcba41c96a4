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

    ColumnLayout {
        anchors.centerIn: parent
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
        // Monitors written whose records the disk refused: kept until it takes them.
        RowLayout {
            objectName: "unrecordedRow"
            visible: KeptRecords.count > 0
            Layout.fillWidth: true
            spacing: 12
            Label {
                objectName: "unrecordedNote"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Look.warningText
                text: Look.tw("/lib/main/unrecorded/note", { "count": KeptRecords.count, "reason": KeptRecords.reason })
                Accessible.name: text
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "retryRecordsButton"
                padding: Look.buttonPadding
                text: Look.t("/lib/main/unrecorded/retry")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: KeptRecords.retry()
            }
        }
        NearbyMonitors {
            wifi: wifi
            busy: connect.busy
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
