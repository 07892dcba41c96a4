import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brv

// Share this site: the folder a synchroniser carries between the team's computers, and this
// computer's block of numbers for numbered profiles. Every field is reached by Tab; the
// folder can be typed as well as chosen.
Dialog {
    id: dialog
    objectName: "siteShareDialog"
    required property SiteController site
    // The plan shown, written to the folder for the team; 0 for none.
    property int planId: 0
    property string problem: ""
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 600, 640)
    // A fixed height: the fields scroll within it when the window is short.
    height: Math.min(parent ? parent.height - 40 : 560, 560)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: Look.t("/lib/pages/plans/site/title")

    function openFor(plan: int) {
        planId = plan
        problem = ""
        site.refreshNumbers()
        folderField.text = site.folder
        nameField.text = site.name
        firstField.text = site.numberFirst
        lastField.text = site.numberLast
        open()
    }
    function accept() {
        problem = site.share(folderField.text, firstField.text, lastField.text, planId, nameField.text)
        if (problem === "")
            close()
    }
    onOpened: folderField.forceActiveFocus(Qt.TabFocusReason)

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            id: fields
            width: parent.width
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/plans/site/explain")
                Accessible.name: text
            }
            Label {
                objectName: "siteComputer"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.weight: Font.Medium
                text: dialog.site.computer
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                text: Look.t("/lib/pages/plans/site/folder")
                color: Look.hintColor
                font.pixelSize: 13
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    id: folderField
                    objectName: "siteFolderField"
                    Layout.fillWidth: true
                    placeholderText: Look.t("/lib/pages/plans/site/folder_hint")
                    Accessible.name: Look.t("/lib/pages/plans/site/folder")
                    onAccepted: dialog.accept()
                }
                Button {
                    Accessible.onPressAction: clicked()
                    objectName: "siteChooseFolder"
                    text: Look.t("/lib/pages/plans/site/choose")
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: dialog.chooseFolder()
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/plans/site/numbers")
                font.weight: Font.Medium
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Look.hintColor
                font.pixelSize: 13
                text: Look.t("/lib/pages/plans/site/numbers_hint")
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    id: firstField
                    objectName: "siteNumberFirst"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    placeholderText: Look.t("/lib/pages/plans/site/number_first")
                    Accessible.name: Look.t("/lib/pages/plans/site/number_first")
                    onAccepted: dialog.accept()
                }
                TextField {
                    id: lastField
                    objectName: "siteNumberLast"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    placeholderText: Look.t("/lib/pages/plans/site/number_last")
                    Accessible.name: Look.t("/lib/pages/plans/site/number_last")
                    onAccepted: dialog.accept()
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/plans/site/name")
                font.weight: Font.Medium
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/plans/site/name_hint")
                color: Look.hintColor
                font.pixelSize: 13
                Accessible.name: text
            }
            TextField {
                id: nameField
                objectName: "siteNameField"
                Layout.fillWidth: true
                maximumLength: 40
                placeholderText: Look.t("/lib/pages/plans/site/name")
                Accessible.name: Look.t("/lib/pages/plans/site/name")
                onAccepted: dialog.accept()
            }
            Label {
                objectName: "siteShareProblem"
                visible: dialog.problem !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Look.warningText
                text: dialog.problem
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            Accessible.onPressAction: clicked()
            objectName: "siteStopSharing"
            visible: dialog.site.sharing || dialog.site.unreachable !== ""
            text: Look.t("/lib/pages/plans/site/stop")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: {
                dialog.site.stopSharing()
                dialog.close()
            }
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "siteShareCancel"
            text: Look.t("/common/cancel")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: dialog.close()
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "siteShareAccept"
            text: Look.t("/lib/pages/plans/site/start")
            font.capitalization: Font.MixedCase
            highlighted: true
            padding: Look.buttonPadding
            Accessible.name: text
            onClicked: dialog.accept()
        }
    }

    // Qt's folder window, loaded only once its modules are known to be there.
    function chooseFolder() {
        let problem = site.folderDialogProblem()
        if (problem === "" && !folderLoader.item)
            folderLoader.setSource("SiteFolderDialog.qml", { target: folderField })
        if (problem === "" && folderLoader.status !== Loader.Ready)
            problem = Look.tw("/lib/pages/profiles/error/file_dialog", { module: "QtQuick.Dialogs" })
        if (problem !== "") {
            dialog.problem = problem
            return
        }
        folderLoader.item.currentFolder = site.folderUrl()
        folderLoader.item.open()
    }
    Loader { id: folderLoader; objectName: "siteFolderLoader" }
}
