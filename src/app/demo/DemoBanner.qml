import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// Says on every screen that the tool talks to its demo monitor, and leaves the demo.
ToolBar {
    id: root
    required property StackView stack
    objectName: "demoBanner"
    visible: AppController.demo
    height: visible ? implicitHeight : 0
    Material.background: "#FFB300"
    Material.foreground: Look.accent

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        Label {
            objectName: "demoBannerText"
            Layout.fillWidth: true
            text: Look.t("/lib/main/demo/banner")
            font.pixelSize: 16
            font.weight: Font.Bold
            Accessible.name: text
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "leaveDemoButton"
            flat: true
            text: Look.t("/lib/main/demo/leave")
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: {
                // Screens over the home read the demo's records; the agreement stays.
                while (root.stack.depth > 1 && root.stack.currentItem.objectName !== "eulaPage")
                    root.stack.pop(StackView.Immediate)
                AppController.leaveDemo()
            }
        }
    }
}
