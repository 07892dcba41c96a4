import QtQuick
import Brv

// The second MQTT broker: address, port and period, message format and topics, credentials
// and TLS. Everything but the address appears once an address is typed.
ColumnSpace {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    property bool hasBroker: controller.value("brokerUri") !== ""
    property bool hasTls: controller.value("tlsEnable")
    readonly property bool customFormat: controller.supports("MQTT_CUSTOM_FORMAT")
    readonly property bool credentials: controller.supports("MQTT_CREDENTIALS")
    width: parent ? parent.width : 0

    SectionTitle { key: "/lib/pages/setup/mqtt_secondary_form/title" }
    KeptNote { section: "dmqtt2nd"; controller: root.controller }
    SetupField {
        form: root.form
        name: "brokerUri"
        label: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_uri/label")
        placeholder: "mqtt.example.com"
        initial: root.controller.value("brokerUri")
        onEdited: (text) => {
            root.controller.setValue("brokerUri", text)
            root.hasBroker = text !== ""
        }
        onSaving: (text) => root.controller.setValue("brokerUri", text.trim())
    }
    Shown {
        when: root.hasBroker
        // qmllint disable unqualified
        sourceComponent: ColumnSpace {
            SetupField {
                form: root.form
                name: "brokerPort"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_port/label")
                placeholder: "1883"
                digits: true
                initial: root.controller.numberText("brokerPort")
                checkName: "number"
                onEdited: (text) => root.controller.setNumberWhileTyping("brokerPort", text)
                onSaving: (text) => root.controller.setNumber("brokerPort", text)
            }
            SetupField {
                form: root.form
                name: "brokerFreqSec"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/frequency/label")
                placeholder: "10"
                digits: true
                initial: root.controller.numberText("brokerFreqSec")
                checkName: "number"
                onEdited: (text) => root.controller.setNumberWhileTyping("brokerFreqSec", text)
                onSaving: (text) => root.controller.setNumber("brokerFreqSec", text)
            }
            SetupDropdown {
                form: root.form
                name: "mqttFormat"
                list: "format"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/format/label")
                supported: root.customFormat
                saveMode: "always"
            }
            SetupField {
                form: root.form
                name: "topicData"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/topic_data/label")
                placeholder: "brisolet/device/history/{udid}/{sn}"
                supported: root.customFormat
                initial: root.controller.value("topicData")
                onSaving: (text) => root.controller.setValue("topicData", text)
            }
            SetupField {
                form: root.form
                name: "topicInfo"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/topic_info/label")
                placeholder: "brisolet/device/info/{udid}/{sn}"
                supported: root.customFormat
                initial: root.controller.value("topicInfo")
                onSaving: (text) => root.controller.setValue("topicInfo", text)
            }
            SetupField {
                form: root.form
                name: "mqttUsername"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_username/label")
                supported: root.credentials
                initial: root.controller.value("mqttUsername")
                onSaving: (text) => root.controller.setValue("mqttUsername", text)
            }
            SetupField {
                form: root.form
                name: "mqttPassword"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_password/label")
                masked: true
                supported: root.credentials
                initial: root.controller.value("mqttPassword")
                onSaving: (text) => root.controller.setValue("mqttPassword", text)
            }
            SetupCheckbox {
                form: root.form
                name: "tlsEnable"
                label: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label")
                supported: root.credentials
                onToggled: (checked) => {
                    if (!checked)
                        root.controller.setValue("tlsServerCertificate", "")
                    root.hasTls = checked
                }
            }
            Shown {
                when: root.hasTls
                sourceComponent: SetupField {
                    id: certificate
                    form: root.form
                    name: "tlsServerCertificate"
                    label: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label")
                    placeholder: Look.t("/lib/pages/setup/mqtt_secondary_form/broker_server_cert/placeholder")
                    multiline: true
                    supported: root.credentials
                    initial: root.controller.value("tlsServerCertificate")
                    checkName: "certificate"
                    keptSection: "dmqtt2nd"
                    // Untouched, the certificate stays exactly as loaded.
                    onSaving: (text) => {
                        if (text !== certificate.initial)
                            root.controller.setValue("tlsServerCertificate", text.trim())
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
