import QtQuick
import QtQuick.Controls
import Brv

// The end-user agreement, shown until it is accepted. There is no way back from it.
Page {
    id: root
    objectName: "eulaPage"
    title: Look.t("/lib/pages/eula/title")
    Accessible.role: Accessible.Pane
    Accessible.name: title
    background: Rectangle { color: Look.background }
    EulaController { id: controller }
    focus: true
    Keys.onBackPressed: event => event.accepted = true
    Keys.onEscapePressed: event => event.accepted = true

    ScrollView {
        id: scroll
        anchors.centerIn: parent
        width: Math.min(parent.width, Look.maxContentWidth) - 40
        height: parent.height - 40
        contentWidth: availableWidth
        Column {
            width: scroll.availableWidth
            spacing: 20
            Rectangle {
                width: parent.width
                height: copy.implicitHeight + 40
                color: "transparent"
                border.color: Look.border
                border.width: 1
                radius: 5
                Label {
                    id: copy
                    objectName: "eulaText"
                    x: 20
                    y: 20
                    width: parent.width - 40
                    text: controller.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    Accessible.name: text
                }
            }
            Button {
                Accessible.onPressAction: clicked()
                objectName: "acceptButton"
                highlighted: true
                padding: 15
                text: Look.t("/lib/pages/eula/button/accept")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: if (controller.accept()) root.StackView.view.pop()
            }
        }
    }
}
