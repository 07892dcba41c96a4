import QtQuick
import QtQuick.Controls
import Brv

// The title that opens each section of the configuration form.
Label {
    property string key
    text: Look.t(key)
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: 16
    font.weight: Font.Medium
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
