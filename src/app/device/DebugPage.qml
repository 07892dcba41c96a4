import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Live sensor data (developer mode): the last 20 raw readings, newest first.
Page {
    id: root
    objectName: "debugPage"
    title: Look.t("/common/debug")
    Accessible.role: Accessible.Pane
    Accessible.name: title
    background: Rectangle { color: Look.background }
    DebugController { id: controller; objectName: "debugController" }
    Component.onCompleted: controller.start()

    header: ToolBar {
        focus: true
        Material.background: Look.accent
        Material.foreground: "white"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                Accessible.onPressAction: clicked()
                objectName: "backButton"
                focus: true
                focusPolicy: Qt.StrongFocus
                text: "\u2190"
                font.pixelSize: 20
                Accessible.name: Look.t("/common/back")
                onClicked: root.StackView.view.pop()
            }
            Label {
                Layout.fillWidth: true
                text: Look.t("/common/debug")
                font.pixelSize: 20
                Accessible.name: text
            }
        }
    }

    ColumnLayout {
        objectName: "debugWaiting"
        visible: controller.items.length === 0
        anchors.centerIn: parent
        width: Math.min(parent.width, Look.maxContentWidth) - 40
        spacing: 20
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            text: Look.t("/lib/pages/debug/connect_to_device")
            Accessible.name: text
        }
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
    }

    ListView {
        id: list
        objectName: "debugList"
        visible: controller.items.length > 0
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20
        clip: true
        model: controller.items
        ScrollBar.vertical: ScrollBar { id: listBar; policy: ScrollBar.AlwaysOn }
        delegate: Rectangle {
            id: tile
            required property var modelData
            width: ListView.view.width - 12
            height: content.height + 20
            color: modelData.isNew ? "#8BC34A" : Look.background
            // The newest reading flashes green: 400 ms, then a 300 ms ease-out.
            SequentialAnimation on color {
                running: tile.modelData.isNew
                PauseAnimation { duration: 400 }
                ColorAnimation { to: Look.background; duration: 300; easing.type: Easing.OutQuad }
            }
            DesktopView {
                id: content
                width: parent.width
                y: 10
                Column {
                    width: parent.width
                    spacing: 10
                    Label { text: tile.modelData.updatedAt; font.pixelSize: 16; Accessible.name: text }
                    Flow {
                        width: parent.width
                        Repeater {
                            model: tile.modelData.values
                            Row {
                                id: cell
                                required property var modelData
                                required property int index
                                Label { id: cellLabel; text: cell.modelData.label + " "; font.pixelSize: 16 }
                                Label { text: cell.modelData.value; font.pixelSize: 14; anchors.baseline: cellLabel.baseline }
                                Label { visible: cell.index < 11; text: "  |  "; font.pixelSize: 14; anchors.baseline: cellLabel.baseline }
                            }
                        }
                    }
                }
            }
        }
    }

    RoundButton {
        Accessible.onPressAction: clicked()
        objectName: "refreshButton"
        // Beside the list's scroll bar, never over it.
        anchors.right: list.right
        anchors.rightMargin: listBar.width + 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        implicitWidth: 56
        implicitHeight: 56
        highlighted: true
        font.family: Look.iconFont
        font.pixelSize: 24
        text: Look.iconRefresh
        Accessible.name: Look.t("/common/refresh")
        ToolTip.visible: hovered
        ToolTip.text: Look.t("/common/refresh")
        onClicked: controller.reset()
    }
}
