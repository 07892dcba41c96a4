import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brv

// The history's actions: a round menu button that shows or hides the three actions above it.
Column {
    id: root
    property bool expanded: false
    signal linkToDashboard()
    signal exportCsv()
    signal clearHistory()
    spacing: 10

    component Action: Button {
        Accessible.onPressAction: clicked()
        anchors.right: parent.right
        highlighted: true
        font.capitalization: Font.MixedCase
        Accessible.name: text
    }

    Action {
        objectName: "linkToDashboard"
        visible: root.expanded
        text: Look.t("/lib/pages/history/floating_option/button/link_to_dashboard")
        onClicked: { root.expanded = false; root.linkToDashboard() }
    }
    Action {
        objectName: "exportCsv"
        visible: root.expanded && AppController.desktop
        text: Look.t("/lib/pages/history/floating_option/button/export_csv")
        onClicked: { root.expanded = false; root.exportCsv() }
    }
    Action {
        objectName: "clearHistory"
        visible: root.expanded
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
        contentItem: Label {
            text: Look.iconDrawer
            font.family: Look.iconFont
            font.pixelSize: 20
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: root.expanded = !root.expanded
    }
}
