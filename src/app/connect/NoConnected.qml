import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The connection prompt: how to join the monitor's access point, and Configure.
Item {
    id: root
    // Back from a screen over it (Profiles may have changed the counter): the offer is read again.
    onVisibleChanged: if (visible) next.refreshOffer()
    // What the prompt shows besides Configure (each part hides itself when it has nothing).
    readonly property bool offerShown: next.offered || next.waiting
    readonly property bool nearbyShown: (wifi.available && wifi.networks.length > 0) || wifi.errorKey !== ""
    readonly property bool checklistShown: connect.checklist.length > 0
    readonly property bool sideBySide: checklistShown && (offerShown || nearbyShown)
    ConnectController { id: connect }

    // A simulated monitor to try the tool with: a model and firmware, and the button.
    component DemoRow: RowLayout {
        id: demoRow
        required property ConnectController connector
        required property bool idle
        objectName: "demoRow"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 10
        spacing: 10
        enabled: idle
        ComboBox {
            id: demoChoice
            objectName: "demoChoice"
            model: AppController.demoChoices
            implicitContentWidthPolicy: ComboBox.WidestText
            Accessible.name: Look.t("/lib/main/demo/choice")
            // The style's arrow is a picture, and the first picture loads every image decoder
            // the system has: on the prompt, before its first frame. The same arrow, drawn.
            indicator: Item {
                x: demoChoice.mirrored ? demoChoice.padding : demoChoice.width - width - demoChoice.padding
                y: demoChoice.topPadding + (demoChoice.availableHeight - height) / 2
                width: 24
                height: 24
                Item {
                    anchors.centerIn: parent
                    width: 10
                    height: 5
                    clip: true
                    Rectangle {
                        x: 5 - width / 2
                        y: -height / 2
                        width: 10 / Math.SQRT2
                        height: width
                        rotation: 45
                        antialiasing: true
                        color: demoChoice.enabled ? demoChoice.Material.foreground : demoChoice.Material.hintTextColor
                    }
                }
            }
        }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "demoButton"
            flat: true
            text: Look.t("/lib/main/demo/try")
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: demoRow.connector.tryDemo(demoChoice.currentIndex)
        }
    }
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
                Loader {
                    id: busy
                    anchors.centerIn: parent
                    active: connect.busy
                    source: "ConnectBusy.qml"
                }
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
            // After a failed attempt the checklist stands beside the next-monitor offer and the
            // networks in range, so that the whole prompt fits a small screen without scrolling.
            RowLayout {
                Layout.fillWidth: true
                visible: root.offerShown || root.nearbyShown || root.checklistShown
                spacing: 30
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    visible: root.offerShown || root.nearbyShown
                    spacing: 20
                    // The parts shown only after a write or a scan are made when they are
                    // first shown, not before the prompt's first frame.
                    Loader {
                        id: nextPanel
                        active: root.offerShown
                        visible: active
                        Layout.fillWidth: true
                        Component.onCompleted: setSource("NextMonitorPanel.qml", { controller: next, busy: connect.busy })
                    }
                    Binding { target: nextPanel.item; property: "busy"; value: connect.busy; when: nextPanel.item !== null }
                    Loader {
                        id: nearby
                        active: root.nearbyShown
                        visible: active
                        Layout.fillWidth: true
                        Layout.topMargin: root.offerShown ? 10 : 0
                        Component.onCompleted: setSource("NearbyMonitors.qml", {
                            wifi: wifi, busy: connect.busy, maxListHeight: Math.max(96, root.height / 4)
                        })
                    }
                    Binding { target: nearby.item; property: "busy"; value: connect.busy; when: nearby.item !== null }
                    // Many monitors in range scroll inside the list: the prompt keeps its size.
                    Binding {
                        target: nearby.item; property: "maxListHeight"; value: Math.max(96, root.height / 4)
                        when: nearby.item !== null
                    }
                    DemoRow { visible: root.sideBySide; connector: connect; idle: !connect.busy && !next.waiting }
                }
                Loader {
                    id: checklist
                    active: root.checklistShown
                    visible: active
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: root.sideBySide ? 0 : 10
                    Component.onCompleted: setSource("ConnectionChecklist.qml", { controller: connect })
                }
            }
            DemoRow { visible: !root.sideBySide; connector: connect; idle: !connect.busy && !next.waiting }
        }
    }
}
