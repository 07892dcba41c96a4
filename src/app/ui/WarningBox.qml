import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Layouts

// A pale amber box with an information symbol and a message.
Rectangle {
    id: root
    property string message
    width: parent ? parent.width : implicitWidth
    implicitHeight: row.implicitHeight + 30
    radius: 3
    color: Look.warningBackground
    Accessible.role: Accessible.StaticText
    Accessible.name: message
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10
        // A glyph of the icon font, as plain text that a screen reader passes over.
        Text {
            Layout.alignment: Qt.AlignTop
            font.family: Look.iconFont
            font.pixelSize: 24
            text: Look.iconInfo
            color: Look.warningText
        }
        Label {
            Layout.fillWidth: true
            text: root.message
            color: Look.warningText
            wrapMode: Text.Wrap
            font.pixelSize: 16
        }
    }
}
