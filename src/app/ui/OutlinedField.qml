import QtQuick
import QtQuick.Controls
import Brv

// A text field with its label always above it and an outlined border.
Column {
    id: root
    property string label
    property alias text: field.text
    property alias readOnly: field.readOnly
    property alias field: field
    default property alias trailing: trailingBox.data
    spacing: 4

    Label {
        text: root.label
        font.pixelSize: Look.fieldLabelSize
        color: field.activeFocus ? Look.accent : "#555555"
    }
    TextField {
        id: field
        width: root.width
        padding: Look.fieldPadding
        rightPadding: Look.fieldPadding + trailingBox.width
        font.pixelSize: 16
        Accessible.name: root.label
        background: Rectangle {
            implicitHeight: 44
            color: "white" // read-only values are drawn as any field: they are not disabled
            radius: 4
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Look.accent : "#9E9E9E"
        }
        Item {
            id: trailingBox
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: parent.height
        }
    }
}
