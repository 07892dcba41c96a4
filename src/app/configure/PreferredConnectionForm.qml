import QtQuick
import Brv

// Which uplink a monitor with both Wi-Fi and Ethernet prefers.
ColumnSpace {
    id: root
    required property SetupFields form
    width: parent ? parent.width : 0
    SectionTitle { key: "/lib/pages/setup/preferred_connection_form/title" }
    SetupDropdown {
        form: root.form
        name: "preferredConnection"
        list: "preferred"
        label: Look.t("/lib/pages/setup/preferred_connection_form/interface/label")
        supported: root.form.controller.supports("PREFERRED_CONNECTION")
        saveMode: "always"
    }
}
