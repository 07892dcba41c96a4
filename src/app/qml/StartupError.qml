import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Shown instead of the tool when its local records cannot be opened.
ApplicationWindow {
    id: root
    required property string message
    width: 640
    height: 360
    visible: true
    title: "BRV"
    Material.accent: "#031D30"
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        Label {
            text: "BRV cannot start"
            font.pixelSize: 22
            font.weight: Font.Medium
            Accessible.name: text
        }
        Label {
            objectName: "startupErrorMessage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.message
            wrapMode: Text.Wrap
            Accessible.name: text
        }
        Button {
            Accessible.onPressAction: clicked()
            Layout.alignment: Qt.AlignRight
            text: "Quit"
            highlighted: true
            Accessible.name: text
            onClicked: Qt.quit()
        }
    }
}
