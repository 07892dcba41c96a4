import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brv

// The configuration form: its sections in order, then Configure Device.
ScrollView {
    id: root
    required property SetupController controller
    // Handed to every section and field (a type of its own: the sections cannot name this
    // file's type, which is built from them).
    readonly property SetupFields fields: SetupFields {
        controller: root.controller
        focusSink: sink
        flickable: root.contentItem as Flickable
        content: view
    }
    objectName: "setupForm"
    contentWidth: availableWidth
    contentHeight: view.implicitHeight
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    function reveal(item) { fields.reveal(item) }
    // Whatever takes the keyboard focus inside the form is brought into view, and kept
    // there while it grows (a text area gains lines).
    property Item focusedItem: null
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.activeFocusItem
            root.focusedItem = item && root.isInside(item) ? item : null
            if (root.focusedItem)
                root.fields.reveal(root.focusedItem)
        }
    }
    Connections {
        target: root.focusedItem
        function onHeightChanged() { root.fields.reveal(root.focusedItem) }
    }
    function isInside(item) {
        for (let p = item; p; p = p.parent) {
            if (p === view)
                return true
        }
        return false
    }

    Item { id: sink; objectName: "focusSink"; activeFocusOnTab: false }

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
            ProfileBar { form: root.fields }
            ProjectForm { form: root.fields }
            Shown {
                when: root.controller.hasEthernet
                // qmllint disable unqualified
                sourceComponent: PreferredConnectionForm { form: root.fields }
                // qmllint enable unqualified
            }
            WifiForm { form: root.fields }
            Shown {
                when: root.controller.hasEthernet
                // qmllint disable unqualified
                sourceComponent: EthernetForm { form: root.fields }
                // qmllint enable unqualified
            }
            MqttSecondaryForm { form: root.fields }
            ModbusForm { form: root.fields }
            BacnetForm { form: root.fields }
            SystemForm { form: root.fields }
            Rectangle { width: parent.width; height: 1; color: "black" }
            SaveForm {
                form: root.fields
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item { width: 1; height: 0 }
        }
    }
}
