import QtQuick
import Brv

// Modbus address, rate and parity, and the air-quality index the Modbus output carries.
// An empty address switches Modbus off.
ColumnSpace {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    property bool modbusEnabled: controller.value("modbus") > 0
    width: parent ? parent.width : 0

    SectionTitle { key: "/lib/pages/setup/modbus_form/modbus" }
    SetupField {
        form: root.form
        name: "modbus"
        label: Look.t("/lib/pages/setup/modbus_form/modbus/address/label")
        placeholder: Look.t("/lib/pages/setup/modbus_form/modbus/address/placeholder")
        digits: true
        initial: root.controller.showIfNotZero("modbus")
        checkName: "modbus"
        onEdited: (text) => root.modbusEnabled = text !== "" && parseInt(text, 10) > 0
        onSaving: (text) => root.controller.setNumber("modbus", text)
    }
    Shown {
        when: root.modbusEnabled
        // qmllint disable unqualified
        sourceComponent: ColumnSpace {
            SetupDropdown {
                form: root.form
                name: "modbusRate"
                list: "modbusRate"
                label: Look.t("/lib/pages/setup/modbus_form/modbus/rate/label")
            }
            SetupDropdown {
                form: root.form
                name: "modbusParity"
                list: "parity"
                label: Look.t("/lib/pages/setup/modbus_form/modbus/parity/label")
            }
            SectionTitle { key: "/lib/pages/setup/aqi_form/title" }
            SetupDropdown {
                form: root.form
                name: "aqiStd"
                list: "aqiStandard"
                label: Look.t("/lib/pages/setup/aqi_form/aqi_standard/label")
                saveMode: "none"
            }
            Repeater {
                model: [
                    { name: "pm25AqiEnabled", label: "PM2.5" },
                    { name: "tvocAqiEnabled", label: "TVOC" },
                    { name: "coAqiEnabled", label: "CO" },
                    { name: "co2AqiEnabled", label: "CO2" },
                    { name: "hchoAqiEnabled", label: "HCHO" }
                ]
                SetupCheckbox {
                    required property var modelData
                    form: root.form
                    name: modelData.name
                    label: modelData.label
                }
            }
        }
        // qmllint enable unqualified
    }
}
