import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// Values of this write that another monitor of the site already has, each naming that
// monitor. The user may configure anyway or go back with nothing sent.
Dialog {
    id: root
    property var clashes: []
    signal goOn()
    signal cancelled()

    objectName: "duplicateDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 600, 680)
    height: Math.min(parent ? parent.height - 40 : 600, implicitHeight)
    modal: true
    closePolicy: Popup.NoAutoClose
    title: Look.t("/lib/pages/setup/duplicates/title")

    function offer(list) {
        clashes = list
        open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        ListView {
            id: list
            objectName: "duplicateRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            spacing: 8
            model: root.clashes
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            delegate: Label {
                required property string modelData
                width: ListView.view.width
                wrapMode: Text.Wrap
                text: "\u2022 " + modelData
                color: Look.warningText
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: Look.t("/lib/pages/setup/duplicates/question")
            Accessible.name: text
        }
    }
    footer: DialogButtonBox {
        Button {
            Accessible.onPressAction: clicked()
            objectName: "cancelDuplicates"
            text: Look.t("/common/cancel")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: {
                root.close()
                root.cancelled()
            }
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "goOnDuplicates"
            text: Look.t("/lib/pages/setup/duplicates/go_on")
            font.capitalization: Font.MixedCase
            highlighted: true
            padding: Look.buttonPadding
            Accessible.name: text
            onClicked: {
                root.close()
                root.goOn()
            }
        }
    }
}
