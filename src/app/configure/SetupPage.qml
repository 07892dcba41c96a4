import QtQuick
import QtQuick.Controls
import Brv

// The configuration tab. Its controller lives as long as the tab's content, which the
// connected view keeps while the same monitor stays connected: edits survive a visit to
// another tab, and a new connection loads the monitor's configuration afresh.
Item {
    id: root
    objectName: "setupPage"
    SetupController { id: setupController; objectName: "setupController" }
    Component.onCompleted: setupController.onInit()

    BusyIndicator {
        objectName: "setupLoading"
        anchors.centerIn: parent
        visible: !setupController.loaded && setupController.loadError === ""
        running: visible
    }
    Column {
        objectName: "setupLoadError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 480)
        spacing: 16
        visible: setupController.loadError !== ""
        Label {
            objectName: "setupLoadErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: setupController.loadError
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "retryLoad"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Look.t("/common/retry")
            padding: Look.buttonPadding
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: setupController.onInit()
        }
    }
    Loader {
        anchors.fill: parent
        active: setupController.loaded
        // qmllint disable unqualified
        sourceComponent: SetupForm { controller: setupController }
        // qmllint enable unqualified
    }
}
