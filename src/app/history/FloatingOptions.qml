import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brv

// The history's actions: a round menu button that shows or hides the three actions above it.
// While an action runs, the button shows its progress and a Cancel button stands above it.
Column {
    id: root
    property bool expanded: false
    property bool busy: false
    property real progress: 0
    signal linkToDashboard()
    signal exportCsv()
    signal exportReport()
    signal clearHistory()
    signal cancel()
    spacing: 10

    component Action: Button {
        Accessible.onPressAction: clicked()
        anchors.right: parent.right
        highlighted: true
        font.capitalization: Font.MixedCase
        Accessible.name: text
    }

    Action {
        objectName: "cancelAction"
        visible: root.busy
        text: Look.t("/common/cancel")
        onClicked: root.cancel()
    }
    Action {
        objectName: "linkToDashboard"
        visible: root.expanded && !root.busy
        text: Look.t("/lib/pages/history/floating_option/button/link_to_dashboard")
        onClicked: { root.expanded = false; root.linkToDashboard() }
    }
    Action {
        objectName: "exportCsv"
        visible: root.expanded && !root.busy && AppController.desktop
        text: Look.t("/lib/pages/history/floating_option/button/export_csv")
        onClicked: { root.expanded = false; root.exportCsv() }
    }
    Action {
        objectName: "exportReport"
        visible: root.expanded && !root.busy && AppController.desktop
        text: Look.t("/lib/pages/history/floating_option/button/export_report")
        onClicked: { root.expanded = false; root.exportReport() }
    }
    Action {
        objectName: "clearHistory"
        visible: root.expanded && !root.busy
        Material.accent: "#F44336"
        text: Look.t("/lib/pages/history/floating_option/button/clear_history")
        onClicked: { root.expanded = false; root.clearHistory() }
    }
    RoundButton {
        Accessible.onPressAction: clicked()
        objectName: "actionsButton"
        anchors.right: parent.right
        width: 60
        height: 60
        padding: 20
        Material.background: Look.accent
        Accessible.name: Look.t("/lib/pages/history/actions")
        BusyIndicator {
            objectName: "actionsProgress"
            anchors.fill: parent
            visible: root.busy
            running: visible
            Material.accent: "white"
        }
        // Plain text, which a screen reader passes over: the button's name says what it is.
        contentItem: Text {
            text: root.busy ? Math.floor(root.progress * 100) + "%" : Look.iconDrawer
            font.family: root.busy ? "Roboto" : Look.iconFont
            font.pixelSize: root.busy ? 12 : 20
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: if (!root.busy) root.expanded = !root.expanded
    }
}
