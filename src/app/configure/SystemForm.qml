import QtQuick
import Brv

// Monitor-wide switches, and the two sensor baseline resets that act at once.
ColumnSpace {
    id: root
    required property SetupFields form
    width: parent ? parent.width : 0

    SectionTitle { key: "/lib/pages/setup/system_form/title" }
    SetupCheckbox {
        form: root.form
        name: "autoRebootPrimaryMqtt"
        label: Look.t("/lib/pages/setup/mqtt_primary_form/info")
        supported: root.form.controller.supports("AUTO_REBOOT_MQTT")
    }
    SetupCheckbox {
        form: root.form
        name: "standby"
        label: Look.t("/lib/pages/setup/system_form/sleep_mode/label")
    }
    CalibrationButton {
        controller: root.form.controller
        sensor: "tvoc"
        label: Look.t("/lib/pages/setup/system_form/reset_tvoc_baseline")
    }
    CalibrationButton {
        controller: root.form.controller
        sensor: "co2"
        label: Look.t("/lib/pages/setup/system_form/reset_co2_baseline")
    }
}
