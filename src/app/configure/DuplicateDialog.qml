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
    focus: true
    // Escape goes back as Cancel does; a click beside the dialog does nothing.
    closePolicy: Popup.CloseOnEscape
    title: Look.t("/lib/pages/setup/duplicates/title")
    // However the dialog closes, it is Cancel unless "Configure anyway" was pressed; the
    // keyboard starts on Cancel, so that Return or a stray Tab and Return send nothing.
    property bool goingOn: false
    onOpened: {
        goingOn = false
        cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }
    onAboutToHide: if (goingOn) goOn(); else cancelled()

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
            id: cancelButton
            Accessible.onPressAction: clicked()
            objectName: "cancelDuplicates"
            text: Look.t("/common/cancel")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: root.close()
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
                root.goingOn = true
                root.close()
            }
        }
    }
}
