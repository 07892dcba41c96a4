import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The stored profiles: rename, duplicate, number, export or delete each one; import a
// profile file; and the switch for the review before writing.
Page {
    id: root
    objectName: "profilesPage"
    // Back from a site run: the profile's next number has moved on.
    StackView.onActivated: if (ranSiteRun) controller.refresh()
    property bool ranSiteRun: false
    background: Rectangle { color: Look.background }
    ProfilesController { id: controller; objectName: "profilesController" }

    header: ToolBar {
        Material.background: Look.accent
        Material.foreground: "white"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                Accessible.onPressAction: clicked()
                text: "\u2190"
                font.pixelSize: 20
                objectName: "backButton"
                Accessible.name: Look.t("/common/back")
                onClicked: root.StackView.view.pop()
            }
            Label {
                Layout.fillWidth: true
                text: Look.t("/common/profiles")
                font.pixelSize: 20
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ToolButton {
                Accessible.onPressAction: clicked()
                objectName: "importProfileButton"
                text: Look.t("/lib/pages/profiles/import")
                font.capitalization: Font.MixedCase
                enabled: !controller.working
                Accessible.name: text
                onClicked: root.openImport()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        CheckboxText {
            objectName: "reviewSetting"
            Layout.fillWidth: true
            label: Look.t("/lib/pages/profiles/review_setting")
            value: controller.reviewEnabled
            onChanged: (checked) => controller.reviewEnabled = checked
        }
        Label {
            objectName: "profilesEmpty"
            visible: controller.loaded && controller.profiles.length === 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: Look.t("/lib/pages/profiles/empty")
            Accessible.name: text
        }
        ListView {
            id: list
            objectName: "profileRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: controller.profiles
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "profile/" + modelData.name
                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 24
                radius: 4
                color: "white"
                border.color: Look.border
                RowLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                            Accessible.name: text
                        }
                        Label {
                            objectName: "profileNext/" + row.modelData.name
                            Layout.fillWidth: true
                            visible: !row.modelData.readOnly
                            text: (row.modelData.exhausted ? Look.t("/lib/pages/profiles/exhausted")
                                                           : Look.tw("/lib/pages/profiles/next", { n: row.modelData.next }))
                                  + (row.modelData.numbering !== "" ? "  ·  " + row.modelData.numbering : "")
                            color: row.modelData.exhausted ? Look.warningText : "#555555"
                            elide: Text.ElideRight
                            Accessible.name: text
                        }
                        // A profile that holds no passwords (none were typed, or the keyring did
                        // not keep them): applying it keeps each monitor's own.
                        Rectangle {
                            objectName: "noPasswords/" + row.modelData.name
                            visible: !row.modelData.damaged && !row.modelData.passwords
                            Layout.maximumWidth: parent.width
                            implicitWidth: noPasswordsText.implicitWidth + 12
                            implicitHeight: noPasswordsText.implicitHeight + 4
                            radius: 3
                            color: Look.warningBackground
                            border.color: Look.warningText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: Look.t("/lib/pages/profiles/no_passwords_long")
                            Label {
                                id: noPasswordsText
                                objectName: "noPasswordsText/" + row.modelData.name
                                anchors.fill: parent
                                anchors.leftMargin: 6
                                anchors.rightMargin: 6
                                verticalAlignment: Text.AlignVCenter
                                text: Look.t("/lib/pages/profiles/no_passwords")
                                color: Look.warningText
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                        }
                        Label {
                            objectName: "profileState/" + row.modelData.name
                            Layout.fillWidth: true
                            visible: row.modelData.readOnly
                            text: Look.t(row.modelData.damaged ? "/lib/pages/profiles/damaged" : "/lib/pages/profiles/read_only")
                            color: Look.warningText
                            wrapMode: Text.Wrap
                            Accessible.name: text
                        }
                    }
                    Repeater {
                        model: [
                            { key: "/lib/pages/profiles/rename", action: "rename", editable: true },
                            { key: "/lib/pages/profiles/numbering", action: "numbering", editable: true },
                            { key: "/lib/pages/siterun/start", action: "siterun", editable: true },
                            { key: "/lib/pages/profiles/duplicate", action: "duplicate", editable: false },
                            { key: "/lib/pages/profiles/export", action: "export", editable: false },
                            { key: "/lib/pages/profiles/delete", action: "delete", editable: false }
                        ]
                        Button {
                            Accessible.onPressAction: clicked()
                            required property var modelData
                            objectName: modelData.action + "/" + row.modelData.name
                            flat: true
                            text: Look.t(modelData.key)
                            font.capitalization: Font.MixedCase
                            // qmllint disable unqualified
                            // A damaged profile holds nothing to rename, number, copy or export.
                            // A site run hands out a profile's numbers: only a numbered profile has one.
                            visible: modelData.action !== "siterun" || row.modelData.numbering !== ""
                            enabled: !controller.working && (!modelData.editable || !row.modelData.readOnly)
                                     && (modelData.action !== "siterun" || !row.modelData.exhausted)
                                     && (!row.modelData.damaged || modelData.action === "delete")
                            Accessible.name: text + " " + row.modelData.name
                            onClicked: root.act(modelData.action, row.modelData)
                            // qmllint enable unqualified
                        }
                    }
                }
            }
        }
    }

    function act(action, profile) {
        if (action === "rename") {
            renameDialog.profile = profile
            renameField.text = profile.name
            renameDialog.error = ""
            renameDialog.open()
        } else if (action === "siterun") {
            root.ranSiteRun = true
            root.StackView.view.push("SiteRunPage.qml", { profileId: profile.id })
        } else if (action === "numbering") {
            numberingDialog.edit(profile.id)
        } else if (action === "duplicate") {
            controller.duplicate(profile.id)
        } else if (action === "export") {
            exportDialog.profile = profile
            includePasswords.checked = false
            exportDialog.open()
        } else if (action === "delete") {
            deleteDialog.profile = profile
            deleteDialog.open()
        }
    }

    NumberingDialog { id: numberingDialog; controller: controller }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        property var profile: null
        property string error
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 440)
        modal: true
        focus: true
        title: Look.t("/lib/pages/profiles/rename")
        onOpened: renameField.forceActiveFocus(Qt.TabFocusReason)
        function save() {
            error = controller.rename(profile.id, renameField.text)
            if (error === "")
                close()
        }
        Column {
            width: parent.width
            spacing: 6
            TextField {
                id: renameField
                objectName: "renameField"
                width: parent.width
                Accessible.name: Look.t("/lib/pages/profiles/name")
                placeholderText: Look.t("/lib/pages/profiles/name")
                onAccepted: renameDialog.save()
            }
            FieldMessage { width: parent.width; message: renameDialog.error }
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: renameDialog.close()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "confirmRename"
                text: Look.t("/lib/pages/profiles/save")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                Accessible.name: text
                onClicked: renameDialog.save()
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property var profile: null
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 440)
        modal: true
        focus: true
        title: Look.t("/common/warning")
        // Deleting cannot be undone: the keyboard starts on Cancel.
        onOpened: cancelDelete.forceActiveFocus(Qt.TabFocusReason)
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: deleteDialog.profile ? Look.tw("/lib/pages/profiles/delete_confirm", { name: deleteDialog.profile.name }) : ""
            Accessible.name: text
        }
        footer: DialogButtonBox {
            Button {
                id: cancelDelete
                Accessible.onPressAction: clicked()
                objectName: "cancelDelete"
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: deleteDialog.close()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "confirmDelete"
                text: Look.t("/lib/pages/profiles/delete")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                Accessible.name: text
                onClicked: {
                    deleteDialog.close()
                    controller.remove(deleteDialog.profile.id)
                }
            }
        }
    }

    // Export: passwords only when ticked, and then only after the warning is confirmed.
    Dialog {
        id: exportDialog
        objectName: "exportDialog"
        property var profile: null
        property bool warned: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 480)
        modal: true
        focus: true
        title: Look.t("/lib/pages/profiles/export")
        onOpened: {
            warned = false
            if (includePasswords.enabled)
                includePasswords.focusBox()
            else
                confirmExport.forceActiveFocus(Qt.TabFocusReason)
        }
        Column {
            width: parent.width
            spacing: 8
            CheckboxText {
                id: includePasswords
                objectName: "includePasswords"
                property bool checked: false
                width: parent.width
                enabled: exportDialog.profile !== null && exportDialog.profile.passwords
                label: Look.t("/lib/pages/profiles/include_passwords")
                value: checked
                onChanged: (on) => { checked = on; exportDialog.warned = false }
            }
            WarningBox {
                objectName: "passwordWarning"
                visible: includePasswords.checked
                width: parent.width
                message: Look.t("/lib/pages/profiles/include_passwords_warning")
            }
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: exportDialog.close()
            }
            Button {
                id: confirmExport
                Accessible.onPressAction: clicked()
                objectName: "confirmExport"
                text: includePasswords.checked ? Look.t("/lib/pages/profiles/export_with_passwords")
                                               : Look.t("/lib/pages/profiles/export")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                Accessible.name: text
                onClicked: {
                    exportDialog.close()
                    controller.exportProfile(exportDialog.profile.id, includePasswords.checked)
                }
            }
        }
    }

    // Qt's file window is loaded only once its modules are known to be there: a missing one
    // then gives a message instead of taking the tool, and the unsaved form, down with it.
    function openImport() {
        let problem = controller.fileDialogProblem()
        if (problem === "" && !importLoader.item)
            importLoader.setSource("ImportDialog.qml", { controller: controller })
        if (problem === "" && importLoader.status !== Loader.Ready)
            problem = Look.tw("/lib/pages/profiles/error/file_dialog", { module: "QtQuick.Dialogs" })
        if (problem !== "") {
            importProblem.text = problem
            importProblem.open()
            return
        }
        // Where Export writes, so that a file just exported is one click away.
        importLoader.item.currentFolder = controller.importFolder
        importLoader.item.open()
    }

    Loader { id: importLoader; objectName: "importLoader" }

    Dialog {
        id: importProblem
        objectName: "importProblem"
        property alias text: importProblemText.text
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 440)
        modal: true
        title: Look.t("/lib/pages/profiles/import")
        Label {
            id: importProblemText
            objectName: "importProblemText"
            width: parent.width
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                objectName: "closeImportProblem"
                text: Look.t("/common/close")
                font.capitalization: Font.MixedCase
                highlighted: true
                Accessible.name: text
                onClicked: importProblem.close()
            }
        }
    }
}
