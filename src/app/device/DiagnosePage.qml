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
        padding: Look.buttonPadding
        text: Look.t("/common/start_test")
        font.capitalization: Font.MixedCase
        Accessible.name: text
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
        RunButton { visible: controller.supported; Layout.alignment: Qt.AlignHCenter; onClicked: controller.launchDiagnostics() }
    }

    BusyIndicator {
        objectName: "diagnosePending"
        anchors.centerIn: parent
        visible: controller.status === "pending"
        running: visible
        Accessible.name: Look.t("/lib/pages/diagnose/running")
    }

    // A short sentence in the user's language, the failure's own text under it and, while
    // the polling goes on after a failed start, that the result is still awaited.
    ColumnLayout {
        objectName: "diagnoseError"
        visible: controller.status === "error"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: Math.min(root.width, Look.maxContentWidth) - 40
        spacing: 12
        Item { Layout.fillHeight: true }
        Label {
            objectName: "diagnoseErrorTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.Medium
            text: Look.t(controller.waiting ? "/lib/pages/diagnose/error/waiting" : "/lib/pages/diagnose/error/failed")
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Label {
            objectName: "diagnoseErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: "#555555"
            text: controller.error
            Accessible.name: text
        }
        BusyIndicator {
            objectName: "diagnoseStillWaiting"
            Layout.alignment: Qt.AlignHCenter
            visible: controller.waiting
            running: visible
        }
        Item { Layout.fillHeight: true }
        RunButton { Layout.alignment: Qt.AlignHCenter; onClicked: controller.launchDiagnostics() }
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
                    ResultEntry {}
                }
                RunButton { anchors.horizontalCenter: parent.horizontalCenter; onClicked: controller.launchDiagnostics() }
            }
        }
    }

    // One entry of the result: a title, a status row, a value field or the raw answer.
    component ResultEntry: Column {
        id: entry
        required property var modelData
        readonly property string kind: modelData.kind
        width: parent ? parent.width : 0
        Label {
            visible: entry.kind === "title"
            text: visible ? Look.t(entry.modelData.key) : ""
            font.pixelSize: 20
            font.weight: Font.Medium
            Accessible.name: text
        }
        RowLayout {
            visible: entry.kind === "status"
            width: parent.width
            spacing: 20
            Label { text: entry.modelData.label ?? ""; font.pixelSize: 16 }
            Rectangle { Layout.fillWidth: true; height: 0.5; color: Look.border }
            Label {
                readonly property bool ok: entry.modelData.ok === true
                objectName: entry.kind === "status" ? "mark" + entry.modelData.label : ""
                text: ok ? "\u2714" : "!"
                color: ok ? "white" : "#FF0000"
                font.pixelSize: 14
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Accessible.name: (entry.modelData.label ?? "") + " " + Look.t(ok ? "/lib/pages/diagnose/passed" : "/lib/pages/diagnose/failed")
                background: Rectangle {
                    radius: 12
                    color: entry.modelData.ok === true ? "#009900" : "transparent"
                    border.color: entry.modelData.ok === true ? "#009900" : "#FF0000"
                    border.width: 2
                }
            }
        }
        // Read-only, but drawn like any other field: it is a value to read and copy.
        OutlinedField {
            visible: entry.kind === "field"
            width: parent.width
            label: !visible ? "" : entry.modelData.key !== undefined ? Look.t(entry.modelData.key) : entry.modelData.label
            text: visible ? entry.modelData.value : ""
            readOnly: true
        }
        TextArea {
            objectName: entry.kind === "raw" ? "rawResult" : ""
            visible: entry.kind === "raw"
            width: parent.width
            text: visible ? entry.modelData.value : ""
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
