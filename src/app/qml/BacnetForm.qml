import QtQuick
import Brv

// BACnet device id and port. An empty id switches BACnet off.
ColumnSpace {
    id: root
    required property Item form
    readonly property var controller: form.controller
    readonly property bool supported: controller.supports("BACNET")
    width: parent ? parent.width : 0

    SectionTitle { key: "/lib/pages/setup/bacnet_form/title" }
    SetupField {
        form: root.form
        name: "bacnetId"
        label: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/label")
        placeholder: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/placeholder")
        digits: true
        supported: root.supported
        initial: root.controller.showIfNotZero("bacnetId")
        checkName: "bacnetId"
        saver: (text) => root.controller.setNumber("bacnetId", text)
    }
    SetupField {
        form: root.form
        name: "bacnetPort"
        label: Look.t("/lib/pages/setup/bacnet_form/bacnet_port/label")
        digits: true
        supported: root.supported
        initial: root.controller.numberText("bacnetPort")
        checkName: "bacnetPort"
        saver: (text) => root.controller.setNumber("bacnetPort", text)
    }
}
