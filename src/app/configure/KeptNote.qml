import QtQuick
import QtQuick.Controls
import Brv

// Says that part of a section the monitor reported could not be read, and that the section
// goes back to the monitor as it came unless its fields are changed.
Label {
    required property SetupController controller
    property string section
    objectName: "keptNote/" + section
    visible: controller.kept(section)
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: Look.warningText
    text: Look.t("/lib/pages/setup/kept_section")
    Accessible.name: text
}
