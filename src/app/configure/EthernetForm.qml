import QtQuick
import Brv

// How the wired interface gets its address. Static values are sent exactly as typed.
ColumnSpace {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    property bool isDhcp: controller.value("ethernetDhcp")
    width: parent ? parent.width : 0

    SectionTitle { key: "/common/ethernet" }
    SetupDropdown {
        form: root.form
        name: "ethernetDhcp"
        list: "networkType"
        label: Look.t("/lib/pages/setup/ethernet_form/network_type/label")
        accessibleName: Look.t("/lib/pages/setup/ethernet_form/network_type/accessible")
        onPicked: (value) => root.isDhcp = value
    }
    Shown {
        when: !root.isDhcp
        // qmllint disable unqualified
        sourceComponent: ColumnSpace {
            Repeater {
                model: [
                    { name: "ethernetIp", key: "/common/static/ip", hint: "192.168.0.20" },
                    { name: "ethernetSubmask", key: "/common/static/submask", hint: "255.255.255.0" },
                    { name: "ethernetGateway", key: "/common/static/gateway", hint: "192.168.0.1" },
                    { name: "ethernetDns", key: "/common/static/dns", hint: "8.8.8.8" }
                ]
                SetupField {
                    required property var modelData
                    form: root.form
                    name: modelData.name
                    label: Look.t(modelData.key)
                    placeholder: modelData.hint
                    initial: root.controller.value(modelData.name)
                    checkName: "ip"
                    onEdited: (text) => root.controller.setValue(modelData.name, text)
                    onSaving: (text) => root.controller.setValue(modelData.name, text)
                }
            }
        }
        // qmllint enable unqualified
    }
}
