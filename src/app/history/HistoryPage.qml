pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brv

// The monitors this tool has configured, newest first; select some to export them, open
// them on the dashboard or clear them from the history.
Page {
    id: root
    objectName: "historyPage"
    title: Look.t("/common/history")
    Accessible.role: Accessible.Pane
    Accessible.name: title
    background: Rectangle { color: Look.background }
    HistoryController { id: controller; objectName: "historyController" }
    Component.onCompleted: controller.onInit()

    // Column widths of the table: check box, the record's button, then the eight columns.
    readonly property var widths: [56, 110, 150, 170, 140, 210, 110, 180, 160, 160]
    readonly property real tableWidth: widths.reduce((a, b) => a + b, 0)
    readonly property var headings: ["/common/project", "/views/history/table/name", "/views/history/table/last_updated",
                                     "/common/udid", "/common/model", "/common/serial_number", "/common/wifi",
                                     "/common/ethernet"]
    readonly property var roles: ["project", "name", "update", "udid", "monitorModel", "sn", "wifi", "ethernet"]

    header: ToolBar {
        focus: true
        Material.background: Look.accent
        Material.foreground: "white"
        Row {
            ToolButton {
                Accessible.onPressAction: clicked()
                text: "\u2190"
                font.pixelSize: 20
                objectName: "backButton"
                focus: true
                focusPolicy: Qt.StrongFocus
                Accessible.name: Look.t("/common/back")
                onClicked: root.StackView.view.pop()
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: Look.t("/common/history")
                font.pixelSize: 20
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    BusyIndicator {
        objectName: "historyLoading"
        anchors.centerIn: parent
        visible: !controller.loaded && controller.loadError === ""
        running: visible
    }
    Label {
        objectName: "historyLoadError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 40)
        wrapMode: Text.Wrap
        visible: !controller.loaded && controller.loadError !== ""
        text: controller.loadError
        Accessible.name: text
    }
    Label {
        objectName: "historyEmpty"
        anchors.centerIn: parent
        visible: controller.loaded && controller.count === 0
        text: Look.t("/lib/pages/history/no_configured_devices")
        Accessible.name: text
    }

    // Wide tables scroll sideways on their own; rows scroll with the page, and only the
    // rows in view exist.
    Flickable {
        id: sideways
        objectName: "historyTable"
        visible: controller.loaded && controller.count > 0
        anchors.fill: parent
        anchors.margins: 20
        contentWidth: Math.max(width, root.tableWidth)
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar { policy: root.tableWidth > sideways.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // The heading row stays in place while the rows scroll under it.
        Rectangle {
            id: heading
            x: list.x
            width: root.tableWidth
            height: 52
            color: Look.background
            Row {
                anchors.fill: parent
                CheckBox {
                    Accessible.onPressAction: { toggle(); toggled() }
                    Accessible.onToggleAction: { toggle(); toggled() }
                    objectName: "selectAll"
                    width: root.widths[0]
                    anchors.verticalCenter: parent.verticalCenter
                    checked: controller.allSelected
                    Accessible.name: Look.t("/lib/pages/history/select_all")
                    onToggled: checked ? controller.selectedAllDevice() : controller.unselectedAllDevice()
                }
                Item { width: root.widths[1]; height: 1 }
                Repeater {
                    model: root.headings
                    Label {
                        required property string modelData
                        required property int index
                        width: root.widths[index + 2]
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: 8
                        rightPadding: 8
                        text: Look.t(modelData)
                        font.weight: Font.Medium
                        // A long heading takes a second line rather than losing its end.
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Accessible.role: Accessible.ColumnHeader
                        Accessible.name: text
                    }
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Look.border }
        }
        ListView {
            id: list
            objectName: "historyRows"
            x: Math.max(0, (sideways.width - root.tableWidth) / 2)
            y: heading.height
            width: root.tableWidth
            // Room for the sideways scroll bar under the last row.
            height: sideways.height - heading.height - (root.tableWidth > sideways.width ? 14 : 0)
            clip: true
            model: controller.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: row
                required property int index
                required property string project
                required property string name
                required property string update
                required property string udid
                required property string monitorModel
                required property string sn
                required property string wifi
                required property string ethernet
                required property bool selected
                required property bool recorded
                required property bool timeKnown
                width: root.tableWidth
                height: 48
                color: selected ? "#E8EEF3" : "white"
                Accessible.role: Accessible.Row
                Accessible.name: name + " " + udid
                MouseArea {
                    anchors.fill: parent
                    onClicked: controller.setRowSelected(row.index, !row.selected)
                }
                Row {
                    anchors.fill: parent
                    CheckBox {
                        Accessible.onPressAction: { toggle(); toggled() }
                        Accessible.onToggleAction: { toggle(); toggled() }
                        objectName: "rowCheck"
                        width: root.widths[0]
                        anchors.verticalCenter: parent.verticalCenter
                        checked: row.selected
                        Accessible.name: row.name + " " + row.udid
                        onToggled: controller.setRowSelected(row.index, checked)
                    }
                    // The last written configuration, for monitors the record holds; the
                    // cell keeps its width either way, so the columns stay in line.
                    Item {
                        width: root.widths[1]
                        height: row.height
                        Button {
                            Accessible.onPressAction: clicked()
                            objectName: "openRecord"
                            visible: row.recorded
                            width: parent.width - 8
                            anchors.verticalCenter: parent.verticalCenter
                            flat: true
                            font.capitalization: Font.MixedCase
                            text: Look.t("/lib/pages/history/record/view")
                            Accessible.name: text + " " + row.name
                            onClicked: record.show(row.udid)
                        }
                    }
                    Repeater {
                        model: root.roles
                        Label {
                            required property string modelData
                            required property int index
                            width: root.widths[index + 2]
                            // Centred in the row's own height: a cell being torn down has no parent.
                            height: row.height
                            verticalAlignment: Text.AlignVCenter
                            leftPadding: 8
                            rightPadding: 8
                            // A time that cannot be read leaves its cell empty but for a mark.
                            readonly property bool unknownTime: modelData === "update" && !row.timeKnown
                            objectName: unknownTime ? "timeUnreadable" : ""
                            text: unknownTime ? "\u26A0" : row[modelData]
                            color: unknownTime ? Look.warningText : Material.foreground
                            elide: Text.ElideRight
                            Accessible.name: unknownTime ? Look.t("/lib/pages/history/time_unreadable") : text
                            ToolTip.visible: unknownTime && cellHover.hovered
                            ToolTip.text: Look.t("/lib/pages/history/time_unreadable")
                            HoverHandler { id: cellHover }
                        }
                    }
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Look.border }
            }
        }
    }

    FloatingOptions {
        id: options
        objectName: "floatingOptions"
        visible: controller.selectedCount > 0
        busy: controller.busy && controller.loaded
        progress: controller.progress
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        anchors.bottomMargin: 20 + ((root.ApplicationWindow.window as Main)?.snackbarHeight ?? 0)
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 200 } }
        onLinkToDashboard: controller.linkToDashboard()
        onExportCsv: controller.exportCsv()
        onExportReport: controller.exportReport()
        onClearHistory: controller.deleteSelected()
        onCancel: controller.cancel()
    }
    RecordDialog {
        id: record
        // The editor of the connected monitor now holds the record: show it.
        onReapplied: root.StackView.view.pop()
    }
    // Every change of the selection redraws the screen with the actions folded.
    Connections {
        target: controller
        function onSelectionChanged() { options.expanded = false }
    }
}
