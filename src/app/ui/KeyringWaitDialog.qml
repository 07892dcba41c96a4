import QtQuick
import QtQuick.Controls
import Brv

// While the desktop's keyring asks for its password in a window of its own (it is locked,
// or not made yet): the tool waits for it, says so, and Cancel (or Escape) stops waiting.
Dialog {
    id: root
    objectName: "keyringWait"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 400, 480)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: Look.t("/lib/pages/profiles/keyring/title")
    // Made when the keyring starts asking, and gone when it stops (Main.qml's loader).
    Component.onCompleted: open()
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    // Closed by Escape while the keyring still asks: the same as Cancel.
    onClosed: if (KeyringWait.asking) KeyringWait.cancel()

    Column {
        width: parent.width
        spacing: 12
        Label {
            objectName: "keyringWaitText"
            width: parent.width
            wrapMode: Text.Wrap
            font.pixelSize: 16
            text: Look.t("/lib/pages/profiles/keyring/unlock")
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            color: "#555555"
            text: Look.t("/lib/pages/profiles/keyring/detail")
            Accessible.name: text
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.visible
            Accessible.name: Look.t("/lib/pages/profiles/keyring/unlock")
        }
    }
    footer: DialogButtonBox {
        Button {
            id: cancelButton
            Accessible.onPressAction: clicked()
            objectName: "cancelKeyringWait"
            text: Look.t("/common/cancel")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: KeyringWait.cancel()
        }
    }
}
