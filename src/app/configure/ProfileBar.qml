import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The Configure tab's profile actions: store the form under a name, or fill it from a
// profile (numbered for the next monitor). A note says when the profile's passwords could
// not be kept or read, and a notice, until the user acts on it, why a profile was not put
// into the form: the monitor was written from it before (keep those values, or write it
// again with the next number), or its numbering cannot give the next number.
ColumnLayout {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    width: parent ? parent.width : 0
    spacing: 8

    ProfileActions { id: actions; objectName: "profileActions"; controller: root.controller }
    // The rows left change with the team's work in a shared site: an open choice of plans
    // shows them again, the keyboard staying on the plan it was on.
    Connections {
        target: actions
        function onPlansChanged() {
            if (!planDialog.opened)
                return
            let focused = -1
            for (let i = 0; i < planChoices.count; ++i) {
                const item = planChoices.itemAtIndex(i)
                if (item && item.activeFocus)
                    focused = i
            }
            planChoices.model = actions.plans()
            if (focused < 0 || planChoices.count === 0)
                return
            planChoices.currentIndex = Math.min(focused, planChoices.count - 1)
            const item = planChoices.itemAtIndex(planChoices.currentIndex)
            if (item)
                item.forceActiveFocus(Qt.TabFocusReason)
        }
    }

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
        Button {
            Accessible.onPressAction: clicked()
            objectName: "applyPlanButton"
            text: Look.t("/lib/pages/plans/apply")
            font.capitalization: Font.MixedCase
            enabled: !actions.working && !root.controller.busy && !root.controller.filling
            Accessible.name: text
            onClicked: {
                planChoices.model = actions.plans()
                planDialog.open()
            }
        }
    }
    // The plan row the form was filled from: the write will be recorded against it.
    Label {
        objectName: "planRowNote"
        Layout.fillWidth: true
        visible: root.controller.planRow !== ""
        wrapMode: Text.Wrap
        color: Look.accent
        font.weight: Font.Medium
        text: Look.tw("/lib/pages/plans/form_row", { row: root.controller.planRow })
        Accessible.name: text
    }
    WarningBox {
        objectName: "profileNote"
        Layout.fillWidth: true
        visible: actions.note !== ""
        message: actions.note
    }

    Rectangle {
        id: notice
        objectName: "fillNotice"
        Layout.fillWidth: true
        visible: root.controller.fillNotice !== ""
        implicitHeight: noticeColumn.implicitHeight + 30
        radius: 3
        color: Look.warningBackground
        border.color: Look.warningText
        // The keyboard goes to the notice's first choice as it appears (the safe one: it
        // uses no number), so that it is read out and answered without the mouse.
        function takeFocus() {
            if (!notice.visible)
                return
            const first = keepButton.visible ? keepButton : writeAgainButton.visible ? writeAgainButton : closeNotice
            first.forceActiveFocus(Qt.OtherFocusReason)
        }
        // Once the notice is laid out: a form built with it (the wait's monitor) shows it first.
        Timer {
            id: focusLater
            interval: 0
            onTriggered: notice.takeFocus()
        }
        Component.onCompleted: if (root.controller.fillNotice !== "") focusLater.start()
        Connections {
            target: root.controller
            function onFillNoticeChanged() {
                if (root.controller.fillNotice !== "")
                    focusLater.restart()
            }
        }
        ColumnLayout {
            id: noticeColumn
            anchors.fill: parent
            anchors.margins: 15
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                // A glyph of the icon font, as plain text that a screen reader passes over.
                Text {
                    Layout.alignment: Qt.AlignTop
                    font.family: Look.iconFont
                    font.pixelSize: 24
                    text: Look.iconInfo
                    color: Look.warningText
                }
                Label {
                    objectName: "fillNoticeText"
                    Layout.fillWidth: true
                    text: root.controller.fillNotice
                    color: Look.warningText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    id: keepButton
                    Accessible.onPressAction: clicked()
                    objectName: "keepRecordedButton"
                    visible: root.controller.noticeKeeps
                    text: Look.t("/lib/pages/setup/profile/keep_values")
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: root.controller.keepRecorded()
                }
                Button {
                    id: writeAgainButton
                    Accessible.onPressAction: clicked()
                    objectName: "writeAgainButton"
                    visible: root.controller.rewriteNumber !== ""
                    text: Look.tw("/lib/pages/setup/profile/write_again", { "n": root.controller.rewriteNumber })
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: root.controller.writeAgain()
                }
                // A notice that offers no renumbering can simply be closed.
                Button {
                    id: closeNotice
                    Accessible.onPressAction: clicked()
                    objectName: "closeFillNotice"
                    visible: root.controller.rewriteNumber === ""
                    text: Look.t("/common/close")
                    font.capitalization: Font.MixedCase
                    flat: true
                    Accessible.name: text
                    onClicked: root.controller.dismissNotice()
                }
            }
        }
    }

    Dialog {
        id: saveDialog
        objectName: "saveProfileDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 440)
        modal: true
        focus: true
        title: Look.t("/lib/pages/setup/profile/save_as")
        onOpened: nameField.forceActiveFocus(Qt.TabFocusReason)
        TextField {
            id: nameField
            objectName: "profileNameField"
            width: parent.width
            placeholderText: Look.t("/lib/pages/profiles/name")
            Accessible.name: Look.t("/lib/pages/profiles/name")
            // Return saves as the Save button does, which takes no empty name.
            onAccepted: if (text.trim() !== "") saveDialog.accept()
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
        // Saving builds this form again, this dialog included: it waits until the dialog has
        // gone, or the half-closed dialog would stay over the window and take its clicks.
        property bool saving: false
        onAccepted: saving = true
        onClosed: {
            if (saving)
                actions.saveAs(nameField.text)
            saving = false
        }
    }

    Dialog {
        id: planDialog
        objectName: "applyPlanDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 480)
        modal: true
        focus: true
        title: Look.t("/lib/pages/plans/choose")
        property int chosen: -1
        onOpened: {
            chosen = -1
            if (planChoices.count > 0) {
                planChoices.currentIndex = 0
                planChoices.itemAtIndex(0).forceActiveFocus(Qt.TabFocusReason)
            } else {
                cancelPlan.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        // Filling builds this form again, this dialog included: it waits until the dialog has gone.
        onClosed: {
            const id = chosen
            chosen = -1
            if (id >= 0)
                root.controller.fillFromPlan(id)
        }
        Column {
            width: parent.width
            spacing: 4
            Label {
                visible: planChoices.count === 0
                width: parent.width
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/plans/none")
                Accessible.name: text
            }
            ListView {
                id: planChoices
                objectName: "planChoices"
                width: parent.width
                height: Math.min(contentHeight, 320)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                delegate: ItemDelegate {
                    Accessible.onPressAction: clicked()
                    required property var modelData
                    required property int index
                    objectName: "applyPlan/" + modelData.name
                    width: ListView.view.width
                    focusPolicy: Qt.StrongFocus
                    text: modelData.name + "  ·  " + Look.tw("/lib/pages/plans/left", { n: modelData.left })
                    Accessible.name: text
                    highlighted: activeFocus
                    // qmllint disable unqualified
                    Keys.onDownPressed: if (index + 1 < planChoices.count) planChoices.itemAtIndex(index + 1).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onUpPressed: if (index > 0) planChoices.itemAtIndex(index - 1).forceActiveFocus(Qt.TabFocusReason)
                    onClicked: {
                        planDialog.chosen = modelData.id
                        planDialog.close()
                    }
                    // qmllint enable unqualified
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                id: cancelPlan
                Accessible.onPressAction: clicked()
                objectName: "cancelApplyPlan"
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: planDialog.close()
            }
        }
    }

    Dialog {
        id: applyDialog
        objectName: "applyProfileDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 480)
        modal: true
        focus: true
        title: Look.t("/lib/pages/setup/profile/choose")
        // The keyboard starts on the first profile that can be applied, else on Cancel.
        onOpened: {
            chosen = -1
            focusChoice(-1, 1)
        }
        // Applying builds this form again, this dialog included: it waits until the dialog
        // has gone, or the half-closed dialog would stay over the window and take its clicks.
        property int chosen: -1
        onClosed: {
            const id = chosen
            chosen = -1
            if (id >= 0)
                actions.apply(id)
        }
        // Moves the keyboard from row `from` to the next row that can be applied in `step`'s
        // direction; stays put at either end.
        function focusChoice(from: int, step: int) {
            for (let i = from + step; i >= 0 && i < choices.count; i += step) {
                choices.positionViewAtIndex(i, ListView.Contain)
                const row = choices.itemAtIndex(i)
                if (row && row.enabled) {
                    row.forceActiveFocus(Qt.TabFocusReason)
                    return
                }
            }
            if (from < 0)
                cancelApply.forceActiveFocus(Qt.TabFocusReason)
        }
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
            ListView {
                id: choices
                objectName: "applyChoices"
                width: parent.width
                height: Math.min(contentHeight, 320)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                ScrollBar.vertical: ScrollBar { policy: choices.contentHeight > choices.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                delegate: ItemDelegate {
                    id: choice
                    Accessible.onPressAction: clicked()
                    required property var modelData
                    required property int index
                    objectName: "applyProfile/" + modelData.name
                    width: ListView.view.width
                    enabled: !modelData.readOnly
                    // Each row is a stop for Tab, and the arrows move between rows.
                    focusPolicy: Qt.StrongFocus
                    text: modelData.name + "  ·  " + Look.tw("/lib/pages/profiles/next", { n: modelData.next })
                    Accessible.name: text
                    highlighted: activeFocus
                    // qmllint disable unqualified
                    Keys.onDownPressed: applyDialog.focusChoice(index, 1)
                    Keys.onUpPressed: applyDialog.focusChoice(index, -1)
                    onClicked: {
                        applyDialog.chosen = modelData.id
                        applyDialog.close()
                    }
                    // qmllint enable unqualified
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                id: cancelApply
                Accessible.onPressAction: clicked()
                objectName: "cancelApplyProfile"
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: applyDialog.close()
            }
        }
    }
}
