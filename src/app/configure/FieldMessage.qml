import QtQuick
import QtQuick.Controls
import Brv

// The message of a failed field check, under the field.
Label {
    property string message
    visible: message !== ""
    text: message
    color: "#B00020"
    font.pixelSize: 12
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message
}
