import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The Configure tab's profile actions: store the form under a name, or fill it from a
// profile (numbered for the next monitor). A note says when the profile's passwords could
// not be kept or read.
ColumnLayout {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    width: parent ? parent.width : 0
    spacing: 8

    ProfileActions { id: actions; objectName: "profileActions"; controller: root.controller }

    RowLayout {
        spacing: 12
        Button {
            Accessible.onPressAction: clicked()
            objectName: "saveAsProfileButton"
            text: Look.t("/lib/pages/setup/profile/save_as")
            font.capitalization: Font.MixedCase
            enabled: !actions.working && !root.controller.busy
            Accessible.name: text
            onClicked: {
                if (!root.form.checkAll()) {
                    AppController.ksnackbar(Look.t("/lib/pages/setup/form/validation_error"))
                    return
                }
                root.form.saveAll()
                nameField.text = ""
                saveDialog.open()
            }
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "applyProfileButton"
            text: Look.t("/lib/pages/setup/profile/apply")
            font.capitalization: Font.MixedCase
            enabled: !actions.working && !root.controller.busy
            Accessible.name: text
            onClicked: {
                choices.model = actions.profiles()
                applyDialog.open()
            }
        }
    }
    WarningBox {
        objectName: "profileNote"
        Layout.fillWidth: true
        visible: actions.note !== ""
        message: actions.note
    }

    Dialog {
        id: saveDialog
        objectName: "saveProfileDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 440)
        modal: true
        title: Look.t("/lib/pages/setup/profile/save_as")
        TextField {
            id: nameField
            objectName: "profileNameField"
            width: parent.width
            placeholderText: Look.t("/lib/pages/profiles/name")
            Accessible.name: Look.t("/lib/pages/profiles/name")
            onAccepted: saveDialog.accept()
        }
        standardButtons: Dialog.NoButton
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: saveDialog.reject()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "confirmSaveProfile"
                text: Look.t("/lib/pages/profiles/save")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                enabled: nameField.text.trim() !== ""
                Accessible.name: text
                onClicked: saveDialog.accept()
            }
        }
        onAccepted: actions.saveAs(nameField.text)
    }

    Dialog {
        id: applyDialog
        objectName: "applyProfileDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 480)
        modal: true
        title: Look.t("/lib/pages/setup/profile/choose")
        Column {
            width: parent.width
            spacing: 4
            Label {
                visible: choices.count === 0
                width: parent.width
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/setup/profile/none")
                Accessible.name: text
            }
            Repeater {
                id: choices
                ItemDelegate {
                    Accessible.onPressAction: clicked()
                    required property var modelData
                    objectName: "applyProfile/" + modelData.name
                    width: parent.width
                    enabled: !modelData.readOnly
                    text: modelData.name + "  ·  " + Look.tw("/lib/pages/profiles/next", { n: modelData.next })
                    Accessible.name: text
                    onClicked: {
                        // qmllint disable unqualified
                        applyDialog.close()
                        // qmllint enable unqualified
                        actions.apply(modelData.id)
                    }
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                // qmllint disable unqualified
                onClicked: applyDialog.close()
                // qmllint enable unqualified
            }
        }
    }
}
