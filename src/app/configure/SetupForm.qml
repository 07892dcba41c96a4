import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brv

// The configuration form: its sections in order, and below them, always in view, Configure
// Device.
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
    // The scrolling area ends above the action bar.
    bottomPadding: actionBar.height

    // The form is long: the keys that page through a document page through it. A text area
    // keeps the keys it uses itself.
    function scrollBy(pages: real) {
        const flickable = root.contentItem as Flickable
        const y = flickable.contentY + pages * flickable.height * 0.9
        flickable.contentY = Math.max(0, Math.min(y, flickable.contentHeight - flickable.height))
    }
    Shortcut { sequence: "PgDown"; enabled: root.visible; onActivated: root.scrollBy(1) }
    Shortcut { sequence: "PgUp"; enabled: root.visible; onActivated: root.scrollBy(-1) }
    Shortcut { sequences: ["Home", "Ctrl+Home"]; enabled: root.visible; onActivated: root.scrollBy(-1e6) }
    Shortcut { sequences: ["End", "Ctrl+End"]; enabled: root.visible; onActivated: root.scrollBy(1e6) }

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
            Item { width: 1; height: 0 }
        }
    }

    // Configure Device, in view however far the form is scrolled; Ctrl+Return presses it.
    Rectangle {
        id: actionBar
        objectName: "setupActions"
        parent: root
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // Message bars rise over the window's bottom edge: the button stays above them.
        readonly property real messages: (root.ApplicationWindow.window as Main)?.snackbarHeight ?? 0
        height: save.implicitHeight + 16 + messages
        color: Look.background
        Rectangle { width: parent.width; height: 1; color: Look.border }
        SaveForm {
            id: save
            form: root.fields
            anchors.top: parent.top
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            shortcut: configureShortcut.nativeText
        }
        Shortcut {
            id: configureShortcut
            sequence: "Ctrl+Return"
            enabled: root.visible
            onActivated: save.save()
        }
        Shortcut { sequence: "Ctrl+Enter"; enabled: root.visible; onActivated: save.save() }
    }
}
