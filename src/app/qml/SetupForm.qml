import QtQuick
import QtQuick.Controls
import Brv

// The configuration form: its sections in order, then Configure Device. Fields register
// here while they exist, so checking and saving reach exactly the fields on the screen.
ScrollView {
    id: root
    required property var controller
    property var fields: []
    objectName: "setupForm"
    contentWidth: availableWidth
    contentHeight: view.implicitHeight
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    function register(field) { fields.push(field) }
    function unregister(field) {
        const i = fields.indexOf(field)
        if (i >= 0)
            fields.splice(i, 1)
    }
    // Every shown field runs its check, so all failing fields show their messages.
    function checkAll() {
        let ok = true
        for (const field of fields) {
            if (!field.check())
                ok = false
        }
        return ok
    }
    function saveAll() {
        for (const field of fields.slice())
            field.save()
    }
    // Drop-downs take the keyboard focus from any text field before they write.
    function takeFocusAway() { focusSink.forceActiveFocus() }

    Item { id: focusSink; objectName: "focusSink"; activeFocusOnTab: false }

    DesktopView {
        id: view
        width: root.availableWidth - 16
        padding: 20
        ColumnSpace {
            width: parent.width
            gap: 20
            WarningBox {
                objectName: "firmwareWarning"
                visible: !root.controller.allFeatures
                message: Look.t("/common/warning/device_firmware_missing_settings")
            }
            Label {
                text: Look.t("/common/configure")
                font.pixelSize: 24
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ProfileBar { form: root }
            ProjectForm { form: root }
            Shown {
                when: root.controller.hasEthernet
                sourceComponent: PreferredConnectionForm { form: root }
            }
            WifiForm { form: root }
            Shown {
                when: root.controller.hasEthernet
                sourceComponent: EthernetForm { form: root }
            }
            MqttSecondaryForm { form: root }
            ModbusForm { form: root }
            BacnetForm { form: root }
            SystemForm { form: root }
            Rectangle { width: parent.width; height: 1; color: "black" }
            SaveForm {
                form: root
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item { width: 1; height: 0 }
        }
    }
}
