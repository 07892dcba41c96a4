pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The site run: its review once, then its progress until it ends. Made from the Plans
// screen (a plan), the Profiles screen (a numbered profile) or the offer to take up a run
// the tool was closed during.
Page {
    id: root
    objectName: "siteRunPage"
    property int planId: 0
    property int profileId: 0
    property bool resume: false
    background: Rectangle { color: Look.background }
    Accessible.role: Accessible.Pane
    Accessible.name: Look.t("/lib/pages/siterun/title")

    readonly property bool running: run.phase === "running"
    // The tool asked to close while the run ran: it closes once the run has stopped.
    property bool closing: false
    function stopForClose() {
        closing = true
        AppController.ksnackbar(Look.t("/lib/pages/siterun/closing"))
        run.stopForClose()
    }

    // Runs a function once the current event is handled.
    Timer {
        id: later
        interval: 0
        property list<var> fns
        function run(f: var) { fns = [f]; start() }
        onTriggered: { const f = fns[0]; f() }
    }
    SiteRunController {
        id: run
        objectName: "siteRunController"
        onPhaseChanged: {
            if (phase === "ended" && root.closing)
                later.run(() => root.Window.window.close())
            else if (phase === "review")
                review.open()
            else if (phase === "running" || phase === "ended")
                root.focusFirst()
        }
    }
    Component.onCompleted: {
        if (resume)
            run.prepareSaved()
        else if (planId > 0)
            run.preparePlan(planId)
        else
            run.prepareProfile(profileId)
    }
    function focusFirst() {
        backButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function close() {
        if (root.StackView.view)
            root.StackView.view.pop()
    }

    header: ToolBar {
        Material.background: Look.accent
        Material.foreground: "white"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                id: backButton
                Accessible.onPressAction: clicked()
                text: "\u2190"
                font.pixelSize: 20
                objectName: "backButton"
                focus: true
                // The run is stopped first: it holds the computer's Wi-Fi.
                enabled: !root.running
                Accessible.name: Look.t("/common/back")
                onClicked: root.close()
            }
            Label {
                Layout.fillWidth: true
                text: Look.t("/lib/pages/siterun/title") + (run.title !== "" ? "  ·  " + run.title : "")
                font.pixelSize: 20
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    BusyIndicator {
        objectName: "siteRunPreparing"
        anchors.centerIn: parent
        visible: run.phase === "preparing"
        running: visible
        Accessible.role: Accessible.Animation
        Accessible.name: Look.t("/lib/pages/siterun/preparing")
    }

    // The progress, from the start to the end.
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        visible: run.phase === "running" || run.phase === "ended"

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: [
                    { name: "runWritten", key: "/lib/pages/siterun/count/written", color: "#2E7D32" },
                    { name: "runPending", key: "/lib/pages/siterun/count/pending", color: Look.accent },
                    { name: "runFailed", key: "/lib/pages/siterun/count/failed", color: Look.warningText },
                    { name: "runSkipped", key: "/lib/pages/siterun/count/skipped", color: "#555555" }
                ]
                Rectangle {
                    id: tile
                    required property var modelData
                    readonly property string value: {
                        switch (modelData.name) {
                        case "runWritten": return String(run.written)
                        case "runPending": return run.pending < 0 ? "\u2014" : String(run.pending)
                        case "runFailed": return String(run.failed)
                        default: return String(run.skipped)
                        }
                    }
                    objectName: modelData.name
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: tileColumn.implicitHeight + 16
                    radius: 4
                    color: "white"
                    border.color: Look.border
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Look.t(modelData.key) + ": " + value
                    Column {
                        id: tileColumn
                        anchors.centerIn: parent
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.value
                            font.pixelSize: 28
                            font.weight: Font.Medium
                            color: tile.modelData.color
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: Look.t(tile.modelData.key)
                            color: "#555555"
                        }
                    }
                }
            }
        }

        // Where the run is: the step and the monitor it deals with.
        Label {
            objectName: "runStep"
            visible: run.phase !== "ended" // the end says it below, with its counts
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 17
            font.weight: Font.Medium
            text: root.stepText()
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            objectName: "runWaiting"
            visible: run.step === "waiting"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Look.warningText
            text: Look.t(run.byHand ? "/lib/pages/siterun/join_next" : "/lib/main/run/waiting")
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Label {
            objectName: "runTime"
            visible: run.perMonitorSeconds >= 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#555555"
            text: root.timeText()
            Accessible.name: text
        }
        Label {
            objectName: "runRecordProblem"
            visible: run.recordProblem !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Look.warningText
            text: Look.tw("/lib/pages/siterun/not_recorded", { reason: run.recordProblem })
            Accessible.name: text
        }

        // Per-monitor confirmation: this monitor is written only when the technician says so.
        Rectangle {
            visible: run.step === "confirming"
            Layout.fillWidth: true
            implicitHeight: confirmRow.implicitHeight + 16
            radius: 4
            color: Look.warningBackground
            RowLayout {
                id: confirmRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: Look.tw("/lib/pages/siterun/confirm", { name: run.current, label: run.currentLabel })
                    Accessible.name: text
                }
                Button {
                    Accessible.onPressAction: clicked()
                    objectName: "runWriteButton"
                    text: Look.t("/lib/pages/siterun/write")
                    font.capitalization: Font.MixedCase
                    highlighted: true
                    Accessible.name: text + " " + run.current
                    onClicked: run.writeCurrent()
                }
                Button {
                    Accessible.onPressAction: clicked()
                    objectName: "runSkipButton"
                    text: Look.t("/lib/pages/siterun/skip")
                    font.capitalization: Font.MixedCase
                    flat: true
                    Accessible.name: text + " " + run.current
                    onClicked: run.skipCurrent()
                }
            }
        }

        Label {
            objectName: "runEnded"
            visible: run.phase === "ended"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.weight: Font.Medium
            text: Look.tw(run.stopped ? "/lib/pages/siterun/stopped" : "/lib/pages/siterun/ended",
                          { written: run.written, failed: run.failed, skipped: run.skipped })
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Button {
                Accessible.onPressAction: clicked()
                objectName: run.step === "paused" ? "runResumeButton" : "runPauseButton"
                visible: root.running
                enabled: run.step !== "restoring" && !run.holding
                text: Look.t(run.step === "paused" ? "/lib/pages/siterun/resume" : "/lib/pages/siterun/pause")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: run.step === "paused" ? run.resume() : run.pause()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "runStopButton"
                visible: root.running
                enabled: run.step !== "restoring"
                text: Look.t("/lib/pages/siterun/stop")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: run.stop()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "runRetryButton"
                visible: root.running
                enabled: run.failed > 0 && run.step !== "restoring"
                text: Look.t("/lib/pages/siterun/retry")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: run.retryFailed()
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "runCloseButton"
                visible: run.phase === "ended"
                highlighted: true
                text: Look.t("/common/close")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: root.close()
            }
            Item { Layout.fillWidth: true }
        }

        Label {
            visible: failureList.count > 0
            Layout.fillWidth: true
            text: Look.t(run.held.length > 0 ? "/lib/pages/siterun/not_written" : "/lib/pages/siterun/failures")
            font.weight: Font.Medium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ListView {
            id: failureList
            objectName: "runFailures"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            // The failures, then the monitors left to the team (not failures: their rows are
            // another computer's).
            model: Array.from(run.failures).concat(Array.from(run.held))
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: failure
                required property var modelData
                required property int index
                objectName: "runFailure/" + index
                width: ListView.view.width
                implicitHeight: failureColumn.implicitHeight + 12
                radius: 4
                color: "white"
                border.color: Look.border
                Accessible.role: Accessible.StaticText
                Accessible.name: failureName.text + ": " + failureReason.text
                ColumnLayout {
                    id: failureColumn
                    anchors.fill: parent
                    anchors.margins: 6
                    spacing: 2
                    Label {
                        id: failureName
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.weight: Font.Medium
                        text: failure.modelData.name + (failure.modelData.label !== "" ? "  ·  " + failure.modelData.label : "")
                    }
                    Label {
                        id: failureReason
                        objectName: "runFailureReason/" + failure.index
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: failure.modelData.computer !== undefined ? Look.accent : Look.warningText
                        text: failure.modelData.computer !== undefined
                              ? Look.tw(failure.modelData.key, { computer: failure.modelData.computer })
                              : Look.tw(failure.modelData.key, { fwv: failure.modelData.fwv })
                    }
                }
            }
        }
        Item { visible: failureList.count === 0; Layout.fillHeight: true }
    }

    function stepText() {
        const name = run.current
        const label = run.currentLabel
        switch (run.step) {
        case "scanning": return Look.t(run.byHand ? "/lib/pages/siterun/step/looking" : "/lib/pages/siterun/step/scanning")
        case "joining": return Look.tw("/lib/pages/siterun/step/joining", { name: name })
        case "addressing": return Look.tw("/lib/pages/siterun/step/addressing", { name: name })
        case "connecting": return Look.tw("/lib/pages/siterun/step/connecting", { name: name })
        case "confirming": return Look.tw("/lib/pages/siterun/step/confirming", { name: name, label: label })
        case "writing": return Look.tw("/lib/pages/siterun/step/writing", { name: name, label: label })
        case "waiting": return Look.t("/lib/pages/siterun/step/waiting")
        case "paused": return Look.t("/lib/pages/siterun/step/paused")
        case "restoring": return Look.t("/lib/pages/siterun/step/restoring")
        case "ended": return Look.t("/lib/pages/siterun/step/ended")
        default: return ""
        }
    }
    function timeText() {
        const each = Look.tw("/lib/pages/siterun/per_monitor", { seconds: run.perMonitorSeconds })
        if (run.remainingSeconds < 0 || run.phase === "ended")
            return each
        const end = new Date(Date.now() + run.remainingSeconds * 1000)
        return each + "  ·  " + Look.tw("/lib/pages/siterun/end_at", { time: Qt.formatTime(end, "hh:mm") })
    }

    // Shown once, before the run starts: what every monitor gets and what each gets of its own.
    Dialog {
        id: review
        objectName: "siteRunReview"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 600, 760)
        height: Math.min(parent ? parent.height - 40 : 600, implicitHeight)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        title: Look.t(run.resumed ? "/lib/pages/siterun/review/resume_title" : "/lib/pages/siterun/review/title")
        property bool confirming: false
        onOpened: {
            confirming = false
            if (confirmButton.enabled)
                confirmButton.forceActiveFocus(Qt.TabFocusReason)
            else
                cancelButton.forceActiveFocus(Qt.TabFocusReason)
        }
        // However it closes, it is Cancel unless Confirm was pressed.
        onAboutToHide: {
            if (!confirming) {
                later.run(root.close)
                return
            }
            run.start()
            // Refused at its start (the rows could not be claimed): the review says why.
            if (run.phase === "review")
                later.run(() => review.open())
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                objectName: "siteRunSource"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.weight: Font.Medium
                color: Look.accent
                text: Look.tw(run.fromPlan ? "/lib/pages/siterun/review/from_plan" : "/lib/pages/siterun/review/from_profile",
                              { name: run.title })
                Accessible.name: text
            }
            Label {
                visible: run.resumed && run.problem === ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/siterun/review/resumed")
                Accessible.name: text
            }
            Label {
                objectName: "siteRunProblem"
                visible: run.problem !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Look.warningText
                text: Look.t(run.problem) + (run.problemDetail !== "" ? " " + run.problemDetail : "")
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Label {
                objectName: "siteRunTeam"
                visible: run.shared
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.tw("/lib/pages/siterun/review/team", { left: run.teamLeft, claims: run.teamClaims })
                Accessible.name: text
            }
            Label {
                visible: run.withoutProfile || run.passwordsMissing
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Look.warningText
                text: Look.t(run.withoutProfile ? "/lib/pages/siterun/review/without_profile"
                                                : "/lib/pages/profiles/passwords_unavailable")
                Accessible.name: text
            }
            ListView {
                id: reviewList
                objectName: "siteRunReviewList"
                visible: run.problem === ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight
                clip: true
                ScrollBar.vertical: ScrollBar { policy: reviewList.contentHeight > reviewList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                // Keyboard users scroll the review too.
                activeFocusOnTab: contentHeight > height
                Keys.onUpPressed: flick(0, 800)
                Keys.onDownPressed: flick(0, -800)
                Accessible.role: Accessible.List
                Accessible.name: Look.t("/lib/pages/siterun/review/each")
                model: Array.from(run.common).map(c => ({ heading: "", label: c.label, value: c.value }))
                       .concat([{ heading: "/lib/pages/siterun/review/each", label: "", value: "" }])
                       .concat(Array.from(run.monitors).map(m => ({ heading: "",
                                                        label: run.fromPlan
                                                               ? Look.tw("/lib/pages/plans/row_label", { row: m.row, name: m.name })
                                                                 + (m.failed ? "  ·  " + Look.t("/lib/pages/plans/status/failed") : "")
                                                               : Look.tw("/lib/pages/siterun/review/number", { n: m.number }),
                                                        value: m.values })))
                       .concat(run.moreMonitors ? [{ heading: "", label: Look.t("/lib/pages/siterun/review/more"), value: "" }] : [])
                header: Label {
                    width: ListView.view ? ListView.view.width : 0
                    bottomPadding: 4
                    text: Look.t(run.common.length > 0 ? "/lib/pages/siterun/review/common" : "/lib/pages/siterun/review/no_common")
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                delegate: Column {
                    id: entry
                    required property var modelData
                    // Clear of the scroll bar when the list scrolls.
                    width: ListView.view.width - (reviewList.contentHeight > reviewList.height ? 14 : 0)
                    Accessible.role: Accessible.Row
                    Accessible.name: modelData.heading !== "" ? Look.t(modelData.heading)
                                                             : modelData.label + (modelData.value !== "" ? ": " + modelData.value : "")
                    Label {
                        visible: entry.modelData.heading !== ""
                        width: parent.width
                        topPadding: 10
                        bottomPadding: 4
                        text: Look.t(entry.modelData.heading)
                        font.weight: Font.Medium
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        visible: entry.modelData.heading === ""
                        width: parent.width
                        spacing: 12
                        Label {
                            Layout.preferredWidth: 2
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: entry.modelData.label
                        }
                        Label {
                            Layout.preferredWidth: 3
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            text: entry.modelData.value
                            font.weight: Font.Medium
                        }
                    }
                }
            }
            CheckBox {
                id: confirmEach
                objectName: "siteRunConfirmEach"
                visible: run.problem === ""
                checked: run.confirmEach
                text: Look.t("/lib/pages/siterun/review/confirm_each")
                Accessible.name: text
                Accessible.onPressAction: toggle()
                onToggled: run.confirmEach = checked
            }
        }
        footer: DialogButtonBox {
            Button {
                id: cancelButton
                Accessible.onPressAction: clicked()
                objectName: "siteRunCancel"
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: review.close()
            }
            Button {
                id: confirmButton
                Accessible.onPressAction: clicked()
                objectName: "siteRunConfirm"
                enabled: run.problem === ""
                text: Look.t("/lib/pages/siterun/review/start")
                font.capitalization: Font.MixedCase
                highlighted: true
                padding: Look.buttonPadding
                Accessible.name: text
                onClicked: {
                    review.confirming = true
                    review.close()
                }
            }
        }
    }
}
