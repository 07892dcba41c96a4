import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material

// An honest stand-in for a screen that this version does not have yet.
Page {
    id: root
    property string titleKey
    property bool embedded: false
    background: Rectangle { color: Look.background }
    header: embedded ? null : bar
    ToolBar {
        id: bar
        visible: !root.embedded
        Material.background: Look.accent
        Material.foreground: "white"
        Row {
            ToolButton {
                text: "\u2190"
                font.pixelSize: 20
                objectName: "backButton"
                Accessible.name: "Back"
                onClicked: root.StackView.view.pop()
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: Look.t(root.titleKey)
                font.pixelSize: 20
            }
        }
    }
    Label {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 600)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Look.t(root.titleKey) + ": not built yet in this version."
        Accessible.name: text
    }
}
