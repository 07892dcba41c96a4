import QtQuick
import QtQuick.Controls
import Brv

// A drop-down of the configuration form over one of the controller's option lists. A
// value the list does not know is shown as an entry of its own and kept as it is. Labels
// are looked up as they are drawn, so they follow a change of language.
Column {
    id: root
    required property SetupFields form
    property string name            // the controller field
    property string list            // the controller's option list
    property string label
    property string accessibleName: label // where two drop-downs share a label
    property bool supported: true
    // What Save writes: "shown" the shown value when supported, "always" the shown value
    // even when not supported, "none" nothing (the pick already wrote it).
    property string saveMode: "shown"
    readonly property var options: form.controller.dropdown(list, name)
    readonly property var value: combo.currentIndex >= 0 ? options.entries[combo.currentIndex].value : undefined
    signal picked(var value)

    objectName: "setup/" + name
    width: parent ? parent.width : 300
    spacing: 5

    function check() { return true }
    function save() {
        if (saveMode === "always" || (saveMode === "shown" && supported))
            form.controller.setValue(name, value)
    }
    // Opens the list and picks entry `index`, as a user would (tests).
    function choose(index) {
        combo.currentIndex = index
        combo.activated(index)
    }
    function labelOf(entry) {
        if (entry === undefined)
            return ""
        return entry.own ? Look.tw("/lib/pages/setup/own_value", { value: String(entry.value) }) : Look.t(entry.label)
    }
    Component.onCompleted: form.register(root)
    Component.onDestruction: form.unregister(root)

    Label {
        text: root.label
        width: parent.width
        wrapMode: Text.Wrap
        font.pixelSize: Look.fieldLabelSize
        color: combo.activeFocus ? Look.accent : "#555555"
    }
    ComboBox {
        id: combo
        objectName: "combo"
        width: Math.min(parent.width, 420)
        enabled: root.supported
        model: root.options.entries
        displayText: root.labelOf(root.options.entries[currentIndex])
        currentIndex: root.options.index
        Accessible.name: root.accessibleName
        // qmllint disable unqualified
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: ListView.view ? ListView.view.width : implicitWidth
            text: root.labelOf(modelData)
            highlighted: combo.highlightedIndex === index
        }
        // qmllint enable unqualified
        onActivated: (index) => {
            root.form.takeFocusAway()
            const picked = root.options.entries[index].value
            root.form.controller.pick(root.name, picked)
            root.picked(picked)
        }
    }
    TextWarning { visible: !root.supported; fwv: root.form.controller.firmware }
}
