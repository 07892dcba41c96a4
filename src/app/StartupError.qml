import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Shown instead of the tool when its local records cannot be opened.
ApplicationWindow {
    id: root
    required property string message
    required property string heading
    required property string quitText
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
            text: root.heading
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
            text: root.quitText
            highlighted: true
            padding: 15 // raised buttons keep 15 on every side
            Accessible.name: text
            onClicked: Qt.quit()
        }
    }
}
