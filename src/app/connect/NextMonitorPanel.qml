import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brv

// After a write from a profile: the number the next monitor gets (from a plan: the rows left,
// and in a shared site how many the team holds), and "Wait for the next monitor" with its
// progress while it waits. When the profile cannot number the next
// monitor (its numbering is exhausted, or a number would leave its range), it says why
// instead, and offers no wait until the numbering is changed.
Rectangle {
    id: root
    required property NextMonitorController controller
    // Another way of connecting runs: the wait cannot start meanwhile.
    required property bool busy
    objectName: "nextMonitor"
    visible: controller.offered || controller.waiting
    implicitHeight: column.implicitHeight + 32
    radius: 4
    color: "white"
    border.color: Look.border

    // "m:ss" for a count of seconds.
    function clock(seconds: int): string {
        const s = seconds % 60
        return Math.floor(seconds / 60) + ":" + (s < 10 ? "0" : "") + s
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            objectName: "nextMonitorOffer"
            readonly property bool stopped: root.controller.exhausted || root.controller.numberingProblem !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.weight: Font.Medium
            color: stopped ? Look.warningText : Look.accent
            // In a shared site, the rows the team holds are told beside the ones left here.
            readonly property bool team: root.controller.teamRows > 0
            text: root.controller.planName !== ""
                  ? Look.tw(root.controller.exhausted ? (team ? "/lib/main/next/plan_done_team" : "/lib/main/next/plan_done")
                            : (team ? "/lib/main/next/offer_plan_team" : "/lib/main/next/offer_plan"), {
                        "plan": root.controller.planName,
                        "number": root.controller.number,
                        "team": root.controller.teamRows
                    })
                  : Look.tw(root.controller.exhausted ? "/lib/main/next/exhausted"
                            : root.controller.numberingProblem !== "" ? "/lib/main/next/cannot_number"
                            : "/lib/main/next/offer", {
                        "profile": root.controller.profileName,
                        "number": root.controller.number,
                        "problem": root.controller.numberingProblem
                    })
            Accessible.name: text
        }
        Label {
            objectName: "nextMonitorHint"
            visible: !root.controller.waiting && !root.controller.exhausted && root.controller.numberingProblem === ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Look.hintColor
            text: Look.t("/lib/main/next/hint")
            Accessible.name: text
        }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "waitNextButton"
            visible: !root.controller.waiting && !root.controller.exhausted && root.controller.numberingProblem === ""
            enabled: !root.busy
            padding: Look.buttonPadding
            text: Look.t("/lib/main/next/wait")
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: root.controller.start()
        }

        RowLayout {
            objectName: "nextMonitorWaiting"
            visible: root.controller.waiting
            Layout.fillWidth: true
            spacing: 12
            BusyIndicator {
                objectName: "nextMonitorBusy"
                running: root.controller.waiting
                implicitWidth: 40
                implicitHeight: 40
                Accessible.name: waitingText.text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    id: waitingText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    text: Look.t("/lib/main/next/waiting")
                    Accessible.name: text
                }
                ProgressBar {
                    objectName: "nextMonitorProgress"
                    Layout.fillWidth: true
                    Accessible.name: waitingText.text
                    from: 0
                    to: Math.max(1, root.controller.limitSeconds)
                    value: root.controller.elapsedSeconds
                }
                Label {
                    objectName: "nextMonitorProgressText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Look.hintColor
                    text: Look.tw("/lib/main/next/progress", {
                        "count": root.controller.attempts,
                        "elapsed": root.clock(root.controller.elapsedSeconds),
                        "limit": root.clock(root.controller.limitSeconds)
                    })
                    Accessible.name: text
                }
                Label {
                    objectName: "nextMonitorWrittenAnswers"
                    visible: root.controller.writtenAnswers
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Look.warningText
                    text: Look.t("/lib/main/next/written_answers")
                    Accessible.name: text
                }
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "cancelWaitButton"
                flat: true
                text: Look.t("/common/cancel")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: root.controller.cancel()
            }
        }
    }
}
