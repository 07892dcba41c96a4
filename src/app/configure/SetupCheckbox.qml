import QtQuick
import QtQuick.Controls
import Brv

// A check box of the configuration form that writes the controller at once; with the
// firmware warning under it when this monitor cannot take the setting.
Column {
    id: root
    required property SetupFields form
    property string name
    property string label
    property bool supported: true
    signal toggled(bool checked)
    objectName: "setup/" + name
    width: parent ? parent.width : 300
    spacing: 5
    CheckboxText {
        width: parent.width
        enabled: root.supported
        label: root.label
        value: root.form.controller.value(root.name)
        onChanged: (checked) => {
            root.form.controller.setValue(root.name, checked)
            root.toggled(checked)
        }
    }
    TextWarning { visible: !root.supported; fwv: root.form.controller.firmware }
}
