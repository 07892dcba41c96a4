import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The site plans: import a plan file against a profile, see each row's status, filter the
// rows, edit or skip one, delete the plan and export the as-built.
Page {
    id: root
    objectName: "plansPage"
    background: Rectangle { color: Look.background }
    // Back from a site run: its rows have moved on.
    StackView.onActivated: if (ranSiteRun) controller.refresh()
    property bool ranSiteRun: false
    PlansController {
        id: controller
        objectName: "plansController"
        onReportChanged: if (importing && !reportDialog.visible) reportDialog.open()
        onFileRefused: (text) => { importProblem.text = text; importProblem.open() }
        // The plan shown may change without the chooser (an import, a deletion).
        onChanged: planChoice.currentIndex = planChoice.indexOfValue(planId)
    }
    SiteController {
        id: team
        objectName: "siteController"
    }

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
                focus: true
                Accessible.name: Look.t("/common/back")
                onClicked: root.StackView.view.pop()
            }
            Label {
                Layout.fillWidth: true
                text: Look.t("/common/plans")
                font.pixelSize: 20
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            // A long plan is read, checked and stored off the window's thread: this turns meanwhile.
            BusyIndicator {
                objectName: "plansBusy"
                visible: controller.busy
                running: visible
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                Material.accent: "white"
                Accessible.role: Accessible.Animation
                Accessible.name: Look.t("/lib/pages/plans/busy")
            }
            ToolButton {
                Accessible.onPressAction: clicked()
                objectName: "shareSiteButton"
                text: Look.t("/lib/pages/plans/site/share")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: shareDialog.openFor(controller.planId)
            }
            ToolButton {
                Accessible.onPressAction: clicked()
                objectName: "importPlanButton"
                text: Look.t("/lib/pages/plans/import")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: root.openImport()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        Label {
            objectName: "siteStatus"
            visible: team.sharing
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#555555"
            text: team.status
            Accessible.name: text
        }
        Label {
            objectName: "siteUnreachable"
            visible: team.unreachable !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Look.warningText
            text: team.unreachable
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        // What two computers of the team did that cannot both stand: told, never settled here.
        Rectangle {
            objectName: "siteConflicts"
            visible: team.conflicts.length > 0
            Layout.fillWidth: true
            implicitHeight: conflictColumn.implicitHeight + 12
            radius: 4
            color: "#FFF3E0"
            border.color: Look.warningText
            ColumnLayout {
                id: conflictColumn
                anchors.fill: parent
                anchors.margins: 6
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: Look.tw("/lib/pages/plans/site/conflicts", { n: team.conflicts.length })
                    font.weight: Font.Medium
                    color: Look.warningText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ListView {
                    id: conflictList
                    objectName: "siteConflictList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, 96)
                    clip: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    model: team.conflicts
                    Accessible.role: Accessible.List
                    Accessible.name: Look.tw("/lib/pages/plans/site/conflicts", { n: team.conflicts.length })
                    ScrollBar.vertical: ScrollBar { policy: conflictList.contentHeight > conflictList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                    delegate: Label {
                        required property string modelData
                        objectName: "siteConflict"
                        width: ListView.view.width
                        wrapMode: Text.Wrap
                        color: Look.warningText
                        text: modelData
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
            }
        }
        Label {
            objectName: "plansEmpty"
            visible: controller.plans.length === 0 && !controller.busy
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: Look.t("/lib/pages/plans/empty")
            Accessible.name: text
        }
        RowLayout {
            visible: controller.plans.length > 0
            Layout.fillWidth: true
            spacing: 8
            ComboBox {
                id: planChoice
                objectName: "planChoice"
                Layout.fillWidth: true
                model: controller.plans
                textRole: "name"
                valueRole: "id"
                // The index is looked up once the entries are there, and whenever they change.
                onCountChanged: currentIndex = indexOfValue(controller.planId)
                Component.onCompleted: currentIndex = indexOfValue(controller.planId)
                Accessible.name: Look.t("/lib/pages/plans/plan") + " " + currentText
                onActivated: controller.planId = currentValue
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "startSiteRunButton"
                text: Look.t("/lib/pages/siterun/start")
                font.capitalization: Font.MixedCase
                highlighted: true
                enabled: controller.planId > 0 && !controller.busy
                Accessible.name: text + " " + planChoice.currentText
                onClicked: {
                    root.ranSiteRun = true
                    root.StackView.view.push("SiteRunPage.qml", { planId: controller.planId })
                }
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "exportAsBuiltButton"
                text: Look.t("/lib/pages/plans/export")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: controller.exportAsBuilt()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "deletePlanButton"
                text: Look.t("/lib/pages/plans/delete")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: deleteDialog.open()
            }
        }
        Label {
            objectName: "planSummary"
            visible: controller.planId > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#555555"
            text: controller.summary
            Accessible.name: text
        }
        RowLayout {
            visible: controller.planId > 0
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: filterField
                objectName: "planFilter"
                Layout.fillWidth: true
                placeholderText: Look.t("/lib/pages/plans/filter")
                Accessible.name: Look.t("/lib/pages/plans/filter")
                onTextChanged: controller.filter = text
            }
            ComboBox {
                id: statusChoice
                objectName: "planStatusFilter"
                Layout.preferredWidth: 200
                textRole: "label"
                valueRole: "value"
                model: [
                    { label: Look.t("/lib/pages/plans/status/all"), value: "" },
                    { label: Look.t("/lib/pages/plans/status/pending"), value: "pending" },
                    { label: Look.t("/lib/pages/plans/status/written"), value: "written" },
                    { label: Look.t("/lib/pages/plans/status/failed"), value: "failed" },
                    { label: Look.t("/lib/pages/plans/status/skipped"), value: "skipped" }
                ]
                Accessible.name: Look.t("/lib/pages/plans/status_filter") + " " + currentText
                onActivated: controller.statusFilter = currentValue
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "takeRowsButton"
                visible: controller.sharing
                text: Look.t("/lib/pages/plans/site/take")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: controller.takeRows()
            }
        }
        ListView {
            id: list
            objectName: "planRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: controller.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                required property var rowData
                objectName: "planRow/" + rowData.row
                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 16
                radius: 4
                color: "white"
                border.color: Look.border
                RowLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.rowData.label
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                            Accessible.name: text
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.rowData.values + (row.rowData.extra !== "" ? "  ·  " + row.rowData.extra : "")
                            color: "#555555"
                            elide: Text.ElideRight
                            Accessible.name: text
                        }
                        Label {
                            objectName: "planRowStatus/" + row.rowData.row
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: row.rowData.statusText
                                  + (row.rowData.monitor !== "" ? "  ·  " + row.rowData.monitor : "")
                                  + (row.rowData.failure !== "" ? "  ·  " + row.rowData.failure : "")
                                  + (row.rowData.site !== "" ? "  ·  " + row.rowData.site : "")
                            color: row.rowData.status === "failed" ? Look.warningText
                                 : row.rowData.status === "written" ? "#2E7D32" : "#555555"
                            Accessible.name: text
                        }
                    }
                    Button {
                        Accessible.onPressAction: clicked()
                        objectName: "editRow/" + row.rowData.row
                        flat: true
                        text: Look.t("/lib/pages/plans/edit")
                        font.capitalization: Font.MixedCase
                        Accessible.name: text + " " + row.rowData.label
                        // qmllint disable unqualified
                        onClicked: rowDialog.edit(row.rowData.index)
                        // qmllint enable unqualified
                    }
                    Button {
                        Accessible.onPressAction: clicked()
                        objectName: "skipRow/" + row.rowData.row
                        flat: true
                        visible: row.rowData.status !== "written"
                        text: Look.t(row.rowData.status === "skipped" ? "/lib/pages/plans/unskip" : "/lib/pages/plans/skip")
                        font.capitalization: Font.MixedCase
                        Accessible.name: text + " " + row.rowData.label
                        // qmllint disable unqualified
                        onClicked: controller.setSkipped(row.rowData.index, row.rowData.status !== "skipped")
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }

    // Qt's file window is loaded only once its modules are known to be there.
    function openImport() {
        let problem = controller.fileDialogProblem()
        if (problem === "" && !fileLoader.item)
            fileLoader.setSource("PlanFileDialog.qml", { controller: controller })
        if (problem === "" && fileLoader.status !== Loader.Ready)
            problem = Look.tw("/lib/pages/profiles/error/file_dialog", { module: "QtQuick.Dialogs" })
        if (problem !== "") {
            importProblem.text = problem
            importProblem.open()
            return
        }
        fileLoader.item.currentFolder = controller.importFolder
        fileLoader.item.open()
    }

    Loader { id: fileLoader; objectName: "planFileLoader" }

    SiteShareDialog {
        id: shareDialog
        site: team
    }

    // A file that is no plan: one sentence.
    Dialog {
        id: importProblem
        objectName: "planImportProblem"
        property alias text: importProblemText.text
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 400, 480)
        modal: true
        focus: true
        title: Look.t("/lib/pages/plans/import")
        onOpened: closeProblem.forceActiveFocus(Qt.TabFocusReason)
        Label {
            id: importProblemText
            objectName: "planImportProblemText"
            width: parent.width
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        footer: DialogButtonBox {
            Button {
                id: closeProblem
                Accessible.onPressAction: clicked()
                objectName: "closePlanImportProblem"
                text: Look.t("/common/close")
                font.capitalization: Font.MixedCase
                highlighted: true
                Accessible.name: text
                onClicked: importProblem.close()
            }
        }
    }

    // The import report: the profile the plan is checked against and attached to, the good
    // rows and every refused one. Nothing is stored before Import.
    Dialog {
        id: reportDialog
        objectName: "planReportDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 600, 760)
        height: Math.min(parent ? parent.height - 40 : 560, implicitHeight)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        title: Look.tw("/lib/pages/plans/report_title", { file: controller.importName })
        property bool accepting: false
        onOpened: {
            accepting = false
            profileChoice.forceActiveFocus(Qt.TabFocusReason)
        }
        onClosed: {
            if (accepting)
                controller.acceptImport()
            else
                controller.cancelImport()
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    text: Look.t("/lib/pages/plans/profile")
                    Accessible.name: text
                }
                ComboBox {
                    id: profileChoice
                    objectName: "planProfileChoice"
                    Layout.fillWidth: true
                    model: controller.profiles
                    textRole: "name"
                    valueRole: "id"
                    onCountChanged: currentIndex = indexOfValue(controller.importProfileId)
                    Component.onCompleted: currentIndex = indexOfValue(controller.importProfileId)
                    Connections {
                        target: controller
                        function onReportChanged() { profileChoice.currentIndex = profileChoice.indexOfValue(controller.importProfileId) }
                    }
                    Accessible.name: Look.t("/lib/pages/plans/profile") + " " + currentText
                    onActivated: controller.checkImport(currentValue)
                }
            }
            Label {
                objectName: "planNoProfile"
                visible: controller.profiles.length === 0
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Look.warningText
                text: Look.t("/lib/pages/plans/no_profile")
                Accessible.name: text
            }
            Label {
                objectName: "planReportSummary"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.weight: Font.Medium
                text: Look.tw(controller.refusedRows > 0 ? "/lib/pages/plans/report_refused" : "/lib/pages/plans/report_good",
                              { good: controller.goodRows, refused: controller.refusedRows })
                Accessible.name: text
            }
            ListView {
                id: refusalList
                objectName: "planRefusals"
                visible: controller.refusals.length > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: Math.min(contentHeight, 300)
                clip: true
                activeFocusOnTab: true
                keyNavigationEnabled: true
                model: controller.refusals
                Accessible.role: Accessible.List
                Accessible.name: Look.t("/lib/pages/plans/refused_rows")
                ScrollBar.vertical: ScrollBar { policy: refusalList.contentHeight > refusalList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                delegate: Label {
                    required property string modelData
                    width: ListView.view.width
                    wrapMode: Text.Wrap
                    padding: 4
                    color: Look.warningText
                    text: modelData
                    Accessible.name: text
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                objectName: "cancelPlanImport"
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: reportDialog.close()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "acceptPlanImport"
                text: Look.tw(controller.refusedRows > 0 ? "/lib/pages/plans/accept_good" : "/lib/pages/plans/accept",
                              { good: controller.goodRows })
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                enabled: controller.goodRows > 0
                Accessible.name: text
                onClicked: {
                    reportDialog.accepting = true
                    reportDialog.close()
                }
            }
        }
    }

    // One row edited with the import's checks; nothing is stored while one refuses it.
    Dialog {
        id: rowDialog
        objectName: "planRowDialog"
        property int index: -1
        property var errors: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 500, 560)
        height: Math.min(parent ? parent.height - 40 : 560, 640)
        modal: true
        focus: true
        readonly property var fieldNames: ["name", "project", "modbus", "bacnetId", "wifiIp", "ethernetIp", "mac", "serial"]
        property var fields: ({})
        function edit(index: int) {
            rowDialog.index = index
            fields = controller.rowFields(index)
            const f = fields
            title = f.label
            errors = []
            for (let i = 0; i < fieldNames.length; ++i)
                editFields.itemAt(i).text = f[fieldNames[i]]
            open()
        }
        function save() {
            const f = {}
            for (let i = 0; i < fieldNames.length; ++i)
                f[fieldNames[i]] = editFields.itemAt(i).text
            errors = controller.editRow(index, f)
            if (errors.length === 0)
                close()
        }
        property var firstField: null
        onOpened: if (firstField) firstField.forceActiveFocus(Qt.TabFocusReason)
        ScrollView {
            anchors.fill: parent
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 4
                Repeater {
                    id: editFields
                    model: ["name", "project", "modbus_address", "bacnet_instance", "wifi_ip", "ethernet_ip", "mac", "serial"]
                    // Each field under its column's name, as the plan's header writes it.
                    ColumnLayout {
                        id: editField
                        required property string modelData
                        property alias text: field.text
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: editField.modelData
                            color: Look.hintColor
                            font.pixelSize: 13
                        }
                        TextField {
                            id: field
                            objectName: "planField/" + editField.modelData
                            Layout.fillWidth: true
                            Accessible.name: editField.modelData
                            // qmllint disable unqualified
                            onAccepted: rowDialog.save()
                            Component.onCompleted: if (editField.modelData === "name") rowDialog.firstField = field
                            // qmllint enable unqualified
                        }
                    }
                }
                Repeater {
                    model: rowDialog.errors
                    Label {
                        required property string modelData
                        objectName: "planRowError"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: Look.warningText
                        text: modelData
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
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
                onClicked: rowDialog.close()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "savePlanRow"
                text: Look.t("/lib/pages/profiles/save")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                Accessible.name: text
                onClicked: rowDialog.save()
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deletePlanDialog"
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
            // Made when the dialog opens: a text laid out before the dialog has its width loops.
            text: deleteDialog.visible ? Look.tw("/lib/pages/plans/delete_confirm", { plan: planChoice.currentText }) : ""
            Accessible.name: text
        }
        footer: DialogButtonBox {
            Button {
                id: cancelDelete
                Accessible.onPressAction: clicked()
                objectName: "cancelDeletePlan"
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: deleteDialog.close()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "confirmDeletePlan"
                text: Look.t("/lib/pages/plans/delete")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                Accessible.name: text
                onClicked: {
                    deleteDialog.close()
                    controller.deletePlan()
                }
            }
        }
    }
}
