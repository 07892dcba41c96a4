import QtQuick
import Brv

// Names the monitor for the local history; never sent to the monitor.
ColumnSpace {
    id: root
    required property SetupFields form
    width: parent ? parent.width : 0
    SectionTitle { key: "/common/project" }
    SetupField {
        form: root.form
        name: "project"
        label: Look.t("/common/project")
        placeholder: "NewYork Office"
        initial: root.form.controller.value("project")
        onSaving: (text) => root.form.controller.setValue("project", text.trim())
    }
    SetupField {
        form: root.form
        name: "deviceName"
        label: Look.t("/common/device")
        placeholder: "Meeting room 1"
        initial: root.form.controller.value("deviceName")
        onSaving: (text) => root.form.controller.setValue("deviceName", text.trim())
    }
}
