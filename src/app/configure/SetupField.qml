import QtQuick
import QtQuick.Controls
import Brv

// A text field of the configuration form: label above, the check's message under it, and
// the firmware warning under that when this monitor cannot take the setting (the field is
// then read-only for the user, saves nothing and is not checked: the user could not mend it).
Column {
    id: root
    required property SetupFields form
    property string name            // the controller field, for tests and messages
    property string label
    property string placeholder
    property string initial
    property bool masked: false
    property bool digits: false
    property bool multiline: false
    property bool supported: true
    property string checkName       // the controller's check, "" for none
    // The monitor's section the field belongs to, when it may be kept as it came ("" for
    // none). A kept section holds what this form could not read: its field is not checked
    // while it shows what was loaded, only once the user edits it.
    property string keptSection
    property string error
    // The text as shown, and the control that edits it (set by the editor once built).
    property string text
    property Item input: null
    signal edited(string text)
    // Save: the shown text, when the monitor can take the setting.
    signal saving(string text)

    objectName: "setup/" + name
    width: parent ? parent.width : 300
    spacing: 5

    function check() {
        const untouchedKept = keptSection !== "" && text === initial && form.controller.kept(keptSection)
        error = checkName === "" || !supported || untouchedKept ? "" : form.controller.check(checkName, text)
        return error === ""
    }
    // Keyboard focus to the field, e.g. the first one that failed its check.
    function focusInput() {
        if (input)
            input.forceActiveFocus()
    }
    function save() {
        if (supported)
            saving(text)
    }
    Component.onCompleted: form.register(root)
    Component.onDestruction: form.unregister(root)

    Label {
        text: root.label
        width: parent.width
        wrapMode: Text.Wrap
        font.pixelSize: Look.fieldLabelSize
        color: root.input && root.input.activeFocus ? Look.accent : "#555555"
    }
    // Only the editor this field needs is built: a form has many fields and one text area.
    Loader {
        id: editor
        width: parent.width
        sourceComponent: root.multiline ? areaEditor : lineEditor
    }
    // Qt 6.4's qmllint takes every id reached from inside a Component for an unqualified
    // name; these editors only ever live in this field.
    // qmllint disable unqualified
    Component {
        id: lineEditor
    TextField {
        id: line
        objectName: "input"
        enabled: root.supported
        text: root.initial
        echoMode: root.masked ? TextInput.Password : TextInput.Normal
        inputMethodHints: root.digits ? Qt.ImhDigitsOnly : (root.masked ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
        padding: Look.fieldPadding
        font.pixelSize: 16
        Accessible.name: root.label
        Accessible.description: root.placeholder
        // A masked field would hand its clear text to the accessibility tree as its value;
        // the stand-in below takes its place there and shows only the bullets.
        Accessible.ignored: root.masked
        Component.onCompleted: root.input = line
        onTextChanged: root.text = text
        Label {
            // The hint, at its own size: the field's placeholder would take the text's size.
            x: line.leftPadding
            width: line.width - line.leftPadding - line.rightPadding
            anchors.verticalCenter: parent.verticalCenter
            visible: line.length === 0 && line.preeditText === ""
            text: root.placeholder
            elide: Text.ElideRight
            font.pixelSize: Look.hintSize
            color: Look.hintColor
            Accessible.ignored: true
        }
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
                const only = root.form.controller.digitsOnly(text)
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
        // A wheel over text that needs no scrolling moves the form instead.
        readonly property bool overflows: area.implicitHeight > areaBox.height + 1
        wheelEnabled: overflows
        Component.onCompleted: (contentItem as Flickable).interactive = Qt.binding(() => areaBox.overflows)
        // Grows with its text up to twenty lines, then scrolls.
        height: Math.min(area.implicitHeight, 20 * area.font.pixelSize * 1.35 + area.topPadding + area.bottomPadding)
        TextArea {
            id: area
            objectName: "area"
            enabled: root.supported
            text: root.initial
            wrapMode: TextEdit.Wrap
            leftPadding: Look.fieldPadding
            rightPadding: Look.fieldPadding
            topPadding: 20
            bottomPadding: 20
            font.pixelSize: 14
            font.family: "monospace"
            Accessible.name: root.label
            Accessible.description: root.placeholder
            Component.onCompleted: root.input = area
            onTextChanged: root.text = text
            // Tall enough for the hint as well as for the text.
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     Math.max(contentHeight, areaHint.visible ? areaHint.implicitHeight : 0)
                                     + topPadding + bottomPadding)
            Label {
                id: areaHint
                x: area.leftPadding
                y: area.topPadding
                width: area.width - area.leftPadding - area.rightPadding
                visible: area.length === 0 && area.preeditText === ""
                text: root.placeholder
                wrapMode: Text.Wrap
                font.pixelSize: Look.hintSize
                color: Look.hintColor
                Accessible.ignored: true
            }
            background: Rectangle {
                color: area.enabled ? "white" : "#EEEEEE"
                radius: 4
                border.width: area.activeFocus ? 2 : 1
                border.color: root.error !== "" ? "#B00020" : area.activeFocus ? Look.accent : "#9E9E9E"
            }
        }
    }
    }
    // qmllint enable unqualified
    FieldMessage { objectName: "message"; message: root.error; width: parent.width }
    TextWarning { visible: !root.supported; fwv: root.form.controller.firmware }
}
