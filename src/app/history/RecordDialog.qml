pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// A monitor's last written configuration, read-only: who it is, what it was sent. Re-apply
// puts it into the connected monitor's editor (a replacement for a broken unit); nothing is
// written until Configure Device there.
Dialog {
    id: root
    signal reapplied()

    objectName: "recordDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 700, 760)
    height: parent ? parent.height - 40 : 600
    modal: true
    focus: true
    title: Look.t("/lib/pages/history/record/title") + (view.name !== "" ? " · " + view.name : "")
    onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)
    // Re-applying leaves the history, this dialog included: that waits until the dialog has
    // gone, or the half-closed dialog would stay over the window and take its clicks.
    property bool reapplying: false
    onClosed: {
        if (reapplying)
            reapplied()
        reapplying = false
    }

    RecordView { id: view }

    function show(udid) {
        view.open(udid)
        open()
    }

    // One setting: its label, then its value.
    Component {
        id: line
        RowLayout {
            id: entry
            required property var modelData
            width: parent ? parent.width : 0
            spacing: 12
            Accessible.role: Accessible.Row
            Accessible.name: modelData.label + ": " + modelData.value
            Label {
                Layout.preferredWidth: 2
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: entry.modelData.label
                color: "#555555"
            }
            Label {
                Layout.preferredWidth: 3
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
                text: entry.modelData.value
                font.weight: Font.Medium
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !view.loaded && view.message === ""
        running: visible
    }
    Label {
        objectName: "recordMessage"
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: view.message !== ""
        text: view.message
        Accessible.name: text
    }
    ScrollView {
        id: scroll
        objectName: "recordRows"
        anchors.fill: parent
        visible: view.loaded
        contentWidth: availableWidth
        Column {
            width: scroll.availableWidth
            spacing: 6
            Repeater { model: view.identity; delegate: line }
            Label {
                topPadding: 12
                text: Look.t("/lib/pages/history/record/sent")
                font.pixelSize: 16
                font.weight: Font.Medium
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Repeater { model: view.settings; delegate: line }
        }
    }
    footer: DialogButtonBox {
        Button {
            id: closeButton
            Accessible.onPressAction: clicked()
            objectName: "closeRecord"
            text: Look.t("/common/close")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: root.close()
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "reapplyRecord"
            enabled: view.loaded
            text: Look.t("/lib/pages/history/record/reapply")
            font.capitalization: Font.MixedCase
            highlighted: true
            padding: Look.buttonPadding
            Accessible.name: text
            onClicked: {
                if (view.reapply()) {
                    root.reapplying = true
                    root.close()
                }
            }
        }
    }
}
