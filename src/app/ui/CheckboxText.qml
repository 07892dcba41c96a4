import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A check box with a wrapping label; when disabled it never reports a change.
RowLayout {
    id: root
    property bool value: false
    property string label
    signal changed(bool checked)
    function focusBox() { box.forceActiveFocus(Qt.TabFocusReason) }
    spacing: 20
    CheckBox {
        Accessible.onPressAction: { toggle(); toggled() }
        Accessible.onToggleAction: { toggle(); toggled() }
        id: box
        objectName: "box"
        checked: root.value
        enabled: root.enabled
        Accessible.name: root.label
        onToggled: root.changed(checked)
    }
    Label {
        Layout.fillWidth: true
        text: root.label
        wrapMode: Text.Wrap
        opacity: root.enabled ? 1 : 0.5
    }
}
