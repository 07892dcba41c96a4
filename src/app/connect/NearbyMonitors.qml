import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brv

// The monitors' access points in range, each with a Join button. Hidden where the system's
// Wi-Fi service does not answer.
ColumnLayout {
    id: root
    required property WifiController wifi
    required property bool busy
    // The most the list may take; beyond it the networks scroll, so that what follows (and
    // Configure above) stays in view however many monitors are in range.
    property real maxListHeight: 240
    objectName: "nearbyMonitors"
    visible: (wifi.available && wifi.networks.length > 0) || wifi.errorKey !== ""
    spacing: 6

    Label {
        text: Look.t("/lib/main/wifi/title")
        font.pixelSize: 16
        font.weight: Font.Medium
        Accessible.name: text
    }
    ListView {
        id: networks
        objectName: "networkList"
        Layout.fillWidth: true
        // Rows of one height: the list's height is known from their count at once, before
        // any row is made.
        readonly property real rowHeight: 48
        Layout.preferredHeight: Math.min(count * (rowHeight + spacing), root.maxListHeight)
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: root.wifi.networks
        ScrollBar.vertical: ScrollBar { policy: networks.contentHeight > networks.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        delegate: RowLayout {
            id: row
            required property var modelData
            required property int index
            objectName: "network" + index
            width: ListView.view.width - 12
            height: 48 // the list's rowHeight
            spacing: 12
            Label {
                objectName: "networkName" + row.index
                Layout.fillWidth: true
                elide: Text.ElideRight
                font.pixelSize: 14
                text: row.modelData.name
                Accessible.name: text
            }
            Label {
                objectName: "networkDetails" + row.index
                font.pixelSize: 12
                color: row.modelData.lookalike ? Look.warningText : "#555555"
                text: (row.modelData.lookalike ? Look.t("/lib/main/wifi/lookalike") + " · "
                       : row.modelData.model !== "" ? row.modelData.model + " · " + row.modelData.macSuffix + " · " : "")
                      + row.modelData.strength + " %"
                Accessible.name: text
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "joinButton" + row.index
                // qmllint disable unqualified
                // A name that only looks like a monitor's is not offered as one.
                visible: !row.modelData.lookalike
                enabled: !root.wifi.joining && !root.busy
                // qmllint enable unqualified
                flat: true
                text: Look.t("/lib/main/wifi/join")
                font.capitalization: Font.MixedCase
                Accessible.name: text + " " + row.modelData.name
                // qmllint disable unqualified
                onClicked: root.wifi.join(row.index)
                // qmllint enable unqualified
            }
        }
    }
    BusyIndicator {
        objectName: "joinBusy"
        Layout.alignment: Qt.AlignHCenter
        visible: root.wifi.joining
        running: visible
        Accessible.name: Look.t("/lib/main/wifi/joining")
    }
    Label {
        objectName: "joinError"
        Layout.fillWidth: true
        visible: root.wifi.errorKey !== ""
        wrapMode: Text.Wrap
        color: "#C62828"
        text: root.wifi.errorKey === "" ? "" : Look.t(root.wifi.errorKey)
        Accessible.name: text
    }
}
