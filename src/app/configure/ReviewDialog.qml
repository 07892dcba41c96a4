import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// What Configure Device is about to change on the monitor: each changed setting with the
// monitor's value and the new one. Confirm writes; Cancel goes back with nothing sent.
Dialog {
    id: root
    required property SetupController controller
    property var rows: []
    signal confirmed()
    signal cancelled()

    objectName: "reviewDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 600, 760)
    height: Math.min(parent ? parent.height - 40 : 600, implicitHeight)
    modal: true
    focus: true
    // Escape goes back as Cancel does; a click beside the dialog does nothing.
    closePolicy: Popup.CloseOnEscape
    title: Look.t("/lib/pages/review/title")
    // However the dialog closes, it is Cancel unless Confirm was pressed.
    property bool confirming: false
    onOpened: {
        confirming = false
        confirmButton.forceActiveFocus(Qt.TabFocusReason)
    }
    onAboutToHide: if (confirming) confirmed(); else cancelled()

    WriteReview { id: review; controller: root.controller }

    // Opens the review and returns true, or returns false when the setting turned it off.
    function offer() {
        if (!review.reviewEnabled())
            return false
        rows = review.review()
        open()
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        // The plan row this write is for, as the technician finds it on the plan.
        Label {
            objectName: "reviewPlanRow"
            visible: root.controller.planRow !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.weight: Font.Medium
            color: Look.accent
            text: root.controller.planRow
            Accessible.name: text
        }
        Label {
            objectName: "reviewNothing"
            visible: root.rows.length === 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: Look.t("/lib/pages/review/nothing")
            Accessible.name: text
        }
        RowLayout {
            visible: root.rows.length > 0
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: ["/lib/pages/review/setting", "/lib/pages/review/current", "/lib/pages/review/new"]
                Label {
                    required property string modelData
                    Layout.preferredWidth: 1
                    Layout.fillWidth: true
                    text: Look.t(modelData)
                    font.weight: Font.Medium
                    color: "#555555"
                }
            }
        }
        ListView {
            id: list
            objectName: "reviewRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            model: root.rows
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            delegate: Column {
                id: row
                required property var modelData
                width: ListView.view.width
                objectName: "review/" + modelData.field
                Accessible.role: Accessible.Row
                Accessible.name: modelData.label + ": " + modelData.current + " → " + modelData.next
                RowLayout {
                    width: parent.width
                    spacing: 12
                    Label {
                        Layout.preferredWidth: 1
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: row.modelData.label
                    }
                    Label {
                        objectName: "current"
                        Layout.preferredWidth: 1
                        Layout.fillWidth: true
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        text: row.modelData.current
                        color: "#555555"
                    }
                    Label {
                        objectName: "next"
                        Layout.preferredWidth: 1
                        Layout.fillWidth: true
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        text: row.modelData.next
                        font.weight: Font.Medium
                    }
                }
                Label {
                    visible: row.modelData.note !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: row.modelData.note
                    color: Look.warningText
                    font.pixelSize: 12
                }
                Rectangle { width: parent.width; height: 1; color: Look.border }
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            Accessible.onPressAction: clicked()
            objectName: "cancelReview"
            text: Look.t("/common/cancel")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: root.close()
        }
        Button {
            id: confirmButton
            Accessible.onPressAction: clicked()
            objectName: "confirmReview"
            text: Look.t("/lib/pages/review/confirm")
            font.capitalization: Font.MixedCase
            highlighted: true
            padding: Look.buttonPadding
            Accessible.name: text
            onClicked: {
                root.confirming = true
                root.close()
            }
        }
    }
}
