import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brv

// Why the last connection attempt failed: one line per layer, from this computer's network
// up to the monitor's firmware, each passed, failed or not checked, then what to do.
ColumnLayout {
    id: root
    required property ConnectController controller
    objectName: "connectionChecklist"
    visible: controller.checklist.length > 0
    spacing: 8

    Label {
        objectName: "checklistTitle"
        text: Look.t("/lib/main/doctor/title")
        font.pixelSize: 16
        font.weight: Font.Medium
        Accessible.name: text
    }
    Repeater {
        model: root.controller.checklist
        RowLayout {
            id: line
            required property var modelData
            required property int index
            readonly property bool passed: modelData.state === "passed"
            readonly property bool failed: modelData.state === "failed"
            objectName: "checkLine" + index
            Layout.fillWidth: true
            spacing: 10
            Accessible.role: Accessible.StaticText
            readonly property string stateName: line.passed ? Look.t("/lib/main/doctor/passed")
                                                : (line.failed ? Look.t("/lib/main/doctor/failed") : notChecked.text)
            Accessible.name: label.text + ": " + stateName
            Label {
                id: mark
                objectName: "checkMark" + line.index
                Layout.preferredWidth: 24
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 20
                font.family: line.passed ? Look.iconFont : "DejaVu Sans"
                text: line.passed ? Look.iconDone : (line.failed ? "\u2715" : "\u2013")
                color: line.passed ? "#2E7D32" : (line.failed ? "#C62828" : "#757575")
                // The marks are glyphs of the icon font: a screen reader gets their meaning.
                Accessible.role: Accessible.StaticText
                Accessible.name: line.stateName
            }
            Label {
                id: label
                objectName: "checkLabel" + line.index
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 14
                text: Look.t(line.modelData.key)
                color: line.passed || line.failed ? Look.accent : "#757575"
            }
            Label {
                id: notChecked
                objectName: "checkState" + line.index
                visible: !line.passed && !line.failed
                font.pixelSize: 12
                font.italic: true
                color: "#757575"
                text: Look.t("/lib/main/doctor/not_checked")
            }
        }
    }
    Label {
        objectName: "checklistAdvice"
        Layout.fillWidth: true
        Layout.topMargin: 4
        wrapMode: Text.Wrap
        font.pixelSize: 15
        font.weight: Font.Medium
        color: Look.accent
        text: root.controller.adviceKey === "" ? ""
              : Look.tw(root.controller.adviceKey, { "fwv": root.controller.adviceFirmware })
        Accessible.name: text
    }
}
