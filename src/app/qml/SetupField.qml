import QtQuick
import QtQuick.Controls
import Brv

// A text field of the configuration form: label above, the check's message under it, and
// the firmware warning under that when this monitor cannot take the setting (the field is
// then read-only for the user and saves nothing, but its check still runs).
Column {
    id: root
    required property Item form
    property string name            // the controller field, for tests and messages
    property string label
    property string placeholder
    property string initial
    property bool masked: false
    property bool digits: false
    property bool multiline: false
    property bool supported: true
    property string checkName       // the controller's check, "" for none
    property var saver: null        // function(text), run on save when supported
    property string error
    readonly property string text: editor.item ? editor.item.text : ""
    signal edited(string text)

    objectName: "setup/" + name
    width: parent ? parent.width : 300
    spacing: 5

    function check() {
        error = checkName === "" ? "" : form.controller.check(checkName, text)
        return error === ""
    }
    function save() {
        if (supported && saver)
            saver(text)
    }
    Component.onCompleted: form.register(root)
    Component.onDestruction: form.unregister(root)

    Label {
        text: root.label
        width: parent.width
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: editor.item && editor.item.activeFocus ? Look.accent : "#555555"
    }
    // Only the editor this field needs is built: a form has many fields and one text area.
    Loader {
        id: editor
        width: parent.width
        sourceComponent: root.multiline ? areaEditor : lineEditor
    }
    Component {
        id: lineEditor
    TextField {
        id: line
        objectName: "input"
        enabled: root.supported
        text: root.initial
        placeholderText: root.placeholder
        echoMode: root.masked ? TextInput.Password : TextInput.Normal
        inputMethodHints: root.digits ? Qt.ImhDigitsOnly : (root.masked ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
        leftPadding: 10
        rightPadding: 10
        topPadding: 10
        bottomPadding: 10
        font.pixelSize: 16
        Accessible.name: root.label
        Accessible.description: root.placeholder
        // A masked field would hand its clear text to the accessibility tree as its value;
        // the stand-in below takes its place there and shows only the bullets.
        Accessible.ignored: root.masked
        Item {
            id: standIn
            objectName: "maskedAccessible"
            visible: root.masked
            anchors.fill: parent
            property string text: line.displayText
            property string label: root.label
            property string hint: root.placeholder
            Accessible.role: Accessible.EditableText
            // Qt reports no name for a password field; the description carries the label.
            Accessible.name: standIn.label
            Accessible.description: standIn.hint === "" ? standIn.label : standIn.label + ": " + standIn.hint
            Accessible.ignored: !root.masked
            Accessible.passwordEdit: true
            Accessible.focusable: true
            Accessible.focused: line.activeFocus
            onActiveFocusChanged: if (activeFocus) line.forceActiveFocus()
        }
        background: Rectangle {
            implicitHeight: 44
            color: line.enabled ? "white" : "#EEEEEE"
            radius: 4
            border.width: line.activeFocus ? 2 : 1
            border.color: root.error !== "" ? "#B00020" : line.activeFocus ? Look.accent : "#9E9E9E"
        }
        onTextEdited: {
            if (root.digits) {
                const only = form.controller.digitsOnly(text)
                if (only !== text) {
                    const cursor = cursorPosition - (text.length - only.length)
                    text = only
                    cursorPosition = Math.max(0, cursor)
                }
            }
            root.edited(text)
        }
    }
    }
    Component {
        id: areaEditor
    ScrollView {
        id: areaBox
        readonly property alias text: area.text
        // Grows with its text up to twenty lines, then scrolls.
        height: Math.min(area.implicitHeight, 20 * area.font.pixelSize * 1.35 + area.topPadding + area.bottomPadding)
        TextArea {
            id: area
            objectName: "area"
            enabled: root.supported
            text: root.initial
            placeholderText: root.placeholder
            wrapMode: TextEdit.Wrap
            leftPadding: 10
            rightPadding: 10
            topPadding: 20
            bottomPadding: 20
            font.pixelSize: 14
            font.family: "monospace"
            Accessible.name: root.label
            Accessible.description: root.placeholder
            background: Rectangle {
                color: area.enabled ? "white" : "#EEEEEE"
                radius: 4
                border.width: area.activeFocus ? 2 : 1
                border.color: root.error !== "" ? "#B00020" : area.activeFocus ? Look.accent : "#9E9E9E"
            }
        }
    }
    }
    FieldMessage { objectName: "message"; message: root.error; width: parent.width }
    TextWarning { visible: !root.supported; fwv: root.form.controller.firmware }
}
