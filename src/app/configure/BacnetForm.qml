import QtQuick
import Brv

// BACnet device id and port. An empty id switches BACnet off.
ColumnSpace {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    readonly property bool supported: controller.supports("BACNET")
    width: parent ? parent.width : 0

    SectionTitle { key: "/lib/pages/setup/bacnet_form/title" }
    KeptNote { section: "bacnet"; controller: root.controller }
    SetupField {
        form: root.form
        name: "bacnetId"
        label: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/label")
        placeholder: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/placeholder")
        digits: true
        supported: root.supported
        initial: root.controller.showIfNotZero("bacnetId")
        checkName: "bacnetId"
        keptSection: "bacnet"
        onSaving: (text) => root.controller.setNumber("bacnetId", text)
    }
    SetupField {
        form: root.form
        name: "bacnetPort"
        label: Look.t("/lib/pages/setup/bacnet_form/bacnet_port/label")
        digits: true
        supported: root.supported
        initial: root.controller.numberText("bacnetPort")
        checkName: "bacnetPort"
        keptSection: "bacnet"
        onSaving: (text) => root.controller.setNumber("bacnetPort", text)
    }
}
