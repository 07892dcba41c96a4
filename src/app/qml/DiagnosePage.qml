import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The diagnostics tab: notice, progress, error or result of the monitor's self-test.
Item {
    id: root
    objectName: "diagnosePage"
    DiagnoseController { id: controller }

    component RunButton: Button {
        Accessible.onPressAction: clicked()
        objectName: "startTestButton"
        highlighted: true
        padding: 15
        text: Look.t("/common/start_test")
        font.capitalization: Font.MixedCase
        Accessible.name: text
        onClicked: controller.launchDiagnostics()
    }

    // Notice, or the old-firmware text without a button.
    ColumnLayout {
        objectName: "diagnoseNotice"
        visible: controller.status === "none"
        anchors.centerIn: parent
        width: Math.min(root.width, Look.maxContentWidth) - 2 * (AppController.desktop ? 60 : 20)
        spacing: 20
        Label {
            objectName: "diagnoseNoticeText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            text: controller.supported ? Look.t("/lib/pages/diagnose/base/notice")
                                       : Look.t("/lib/pages/diagnose/base/old_firmware")
            Accessible.name: text
        }
        RunButton { visible: controller.supported; Layout.alignment: Qt.AlignHCenter }
    }

    BusyIndicator {
        objectName: "diagnosePending"
        anchors.centerIn: parent
        visible: controller.status === "pending"
        running: visible
        Accessible.name: Look.t("/lib/pages/diagnose/running")
    }

    ColumnLayout {
        objectName: "diagnoseError"
        visible: controller.status === "error"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: Math.min(root.width, Look.maxContentWidth) - 40
        Label {
            objectName: "diagnoseErrorText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            text: controller.error
            Accessible.name: text
        }
        RunButton { Layout.alignment: Qt.AlignHCenter }
    }

    ScrollView {
        id: scroll
        objectName: "diagnoseResult"
        visible: controller.status === "done"
        anchors.fill: parent
        anchors.margins: 20
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        DesktopView {
            width: scroll.availableWidth - 16
            ColumnSpace {
                width: parent.width
                gap: 20
                Repeater {
                    model: controller.items
                    Loader {
                        required property var modelData
                        width: parent.width
                        sourceComponent: modelData.kind === "title" ? titleItem
                                       : modelData.kind === "status" ? statusItem
                                       : modelData.kind === "field" ? fieldItem : rawItem
                        property var entry: modelData
                    }
                }
                RunButton { anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
    }

    Component {
        id: titleItem
        Label {
            text: Look.t(parent.entry.key)
            font.pixelSize: 20
            font.weight: Font.Medium
            Accessible.name: text
        }
    }
    Component {
        id: statusItem
        RowLayout {
            spacing: 20
            Label { text: parent.parent.entry.label; font.pixelSize: 16 }
            Rectangle { Layout.fillWidth: true; height: 0.5; color: Look.border }
            Label {
                objectName: "mark" + parent.parent.entry.label
                text: parent.parent.entry.ok ? "\u2714" : "!"
                color: parent.parent.entry.ok ? "white" : "#FF0000"
                font.pixelSize: 14
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Accessible.name: parent.parent.entry.label + " " + Look.t(parent.parent.entry.ok ? "/lib/pages/diagnose/passed" : "/lib/pages/diagnose/failed")
                background: Rectangle {
                    radius: 12
                    color: parent.parent.parent.entry.ok ? "#009900" : "transparent"
                    border.color: parent.parent.parent.entry.ok ? "#009900" : "#FF0000"
                    border.width: 2
                }
            }
        }
    }
    Component {
        id: fieldItem
        OutlinedField {
            label: parent.entry.key !== undefined ? Look.t(parent.entry.key) : parent.entry.label
            text: parent.entry.value
            readOnly: true
            enabled: false
        }
    }
    Component {
        id: rawItem
        TextArea {
            objectName: "rawResult"
            text: parent.entry.value
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 14
            Accessible.name: Look.t("/lib/pages/diagnose/raw_result")
            background: Rectangle { color: "transparent"; border.color: Look.border; radius: 4 }
        }
    }
}
