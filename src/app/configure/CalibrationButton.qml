import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// Resets one sensor's baseline after a confirmation: a button while idle, a small
// progress indicator while the reset runs, a disabled button with a check mark once done.
Item {
    id: root
    required property SetupController controller
    property string sensor              // "tvoc" or "co2"
    property string label
    // 0 idle, null running, 1 done
    readonly property var resetState: sensor === "co2" ? controller.co2ResetState : controller.tvocResetState
    readonly property bool running: resetState == null // null or undefined, as the engine hands it over
    objectName: "reset/" + sensor
    implicitWidth: running ? 30 : button.implicitWidth
    implicitHeight: running ? 30 : button.implicitHeight

    Button {
        Accessible.onPressAction: clicked()
        id: button
        objectName: "button"
        visible: !root.running
        enabled: root.resetState === 0
        highlighted: true
        padding: Look.buttonPadding
        font.capitalization: Font.MixedCase
        Accessible.name: root.label
        contentItem: RowLayout {
            spacing: 8
            Label {
                visible: root.resetState === 1
                font.family: Look.iconFont
                font.pixelSize: 18
                text: Look.iconDone
                color: button.enabled ? "white" : "#9E9E9E"
            }
            Label {
                text: root.label
                color: button.enabled ? "white" : "#9E9E9E"
                font.pixelSize: 14
            }
        }
        onClicked: dialog.open()
    }
    BusyIndicator {
        objectName: "busy"
        visible: root.running
        running: visible
        width: 30
        height: 30
    }
    onRunningChanged: {
        if (!running)
            dialog.close()
    }

    Dialog {
        id: dialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 440)
        modal: true
        // The keyboard goes into the dialog, so Escape closes it (not while a reset runs).
        focus: true
        closePolicy: root.running ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: Look.t("/common/warning")
        // The reset acts at once and cannot be undone: the keyboard starts on Cancel.
        onOpened: cancelReset.forceActiveFocus(Qt.TabFocusReason)
        Label {
            objectName: "resetMessage/" + root.sensor
            width: parent.width
            wrapMode: Text.Wrap
            text: Look.t("/lib/pages/setup/system_form/reset_baseline_warning")
        }
        footer: DialogButtonBox {
            Button {
                id: cancelReset
                Accessible.onPressAction: clicked()
                objectName: "cancelReset/" + root.sensor
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                enabled: !root.running
                Material.background: "white"
                onClicked: dialog.close()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "confirmReset/" + root.sensor
                text: Look.t("/lib/pages/setup/system_form/button/reset_baseline")
                font.capitalization: Font.MixedCase
                highlighted: true
                // One reset at a time: the dialog stays open while it runs.
                enabled: !root.running
                onClicked: root.controller.resetBaseline(root.sensor)
            }
        }
    }
}
