import QtQuick
import Brv

// The Wi-Fi network, its security and password, and how the monitor gets its address.
ColumnSpace {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    property bool hasSsid: controller.value("ssid") !== ""
    property bool hasPassword: controller.value("security") !== "none"
    property bool isDhcp: controller.value("wifiDhcp")
    width: parent ? parent.width : 0

    SectionTitle { key: "/common/wifi" }
    SetupField {
        form: root.form
        name: "ssid"
        label: Look.t("/lib/pages/setup/wifi_form/ssid/label")
        placeholder: Look.t("/lib/pages/setup/wifi_form/ssid/placeholder")
        initial: root.controller.value("ssid")
        onEdited: (text) => {
            root.controller.setValue("ssid", text)
            root.hasSsid = text !== ""
        }
        onSaving: (text) => root.controller.setValue("ssid", text.trim())
    }
    Shown {
        when: root.hasSsid
        // qmllint disable unqualified
        sourceComponent: ColumnSpace {
            SetupDropdown {
                form: root.form
                name: "security"
                list: "security"
                label: Look.t("/lib/pages/setup/wifi_form/security/label")
                onPicked: (value) => root.hasPassword = value !== "none"
            }
            Shown {
                when: root.hasPassword
                sourceComponent: SetupField {
                    form: root.form
                    name: "password"
                    label: Look.t("/lib/pages/setup/wifi_form/password/label")
                    masked: true
                    initial: root.controller.value("password")
                    checkName: "required"
                    onEdited: (text) => root.controller.setValue("password", text)
                    onSaving: (text) => root.controller.setValue("password", text)
                }
            }
            SetupDropdown {
                form: root.form
                name: "wifiDhcp"
                list: "networkType"
                label: Look.t("/lib/pages/setup/wifi_form/network_type/label")
                accessibleName: Look.t("/lib/pages/setup/wifi_form/network_type/accessible")
                saveMode: "none"
                onPicked: (value) => root.isDhcp = value
            }
            Shown {
                when: !root.isDhcp
                sourceComponent: ColumnSpace {
                    SetupField {
                        form: root.form
                        name: "wifiIp"
                        label: Look.t("/common/static/ip")
                        placeholder: "192.168.0.20"
                        initial: root.controller.value("wifiIp")
                        checkName: "ip"
                        onEdited: (text) => root.controller.setValue("wifiIp", text)
                        onSaving: (text) => root.controller.setValue("wifiIp", text.trim())
                    }
                    SetupField {
                        form: root.form
                        name: "wifiSubmask"
                        label: Look.t("/common/static/submask")
                        placeholder: "255.255.255.0"
                        initial: root.controller.value("wifiSubmask")
                        checkName: "ip"
                        onEdited: (text) => root.controller.setValue("wifiSubmask", text)
                        onSaving: (text) => root.controller.setValue("wifiSubmask", text.trim())
                    }
                    SetupField {
                        form: root.form
                        name: "wifiGateway"
                        label: Look.t("/common/static/gateway")
                        placeholder: "192.168.0.1"
                        initial: root.controller.value("wifiGateway")
                        checkName: "ip"
                        onEdited: (text) => root.controller.setValue("wifiGateway", text)
                        onSaving: (text) => root.controller.setValue("wifiGateway", text.trim())
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
