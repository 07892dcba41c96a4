import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// Settings: the language; nine taps on the title switch developer mode on.
Page {
    id: root
    objectName: "settingsPage"
    title: Look.t("/common/settings")
    Accessible.role: Accessible.Pane
    Accessible.name: title
    background: Rectangle { color: Look.background }
    SettingsController { id: controller }
    Component.onCompleted: controller.load()
    // A language change redraws the whole screen, and a count in progress starts again.
    Connections {
        target: I18n
        function onLanguageChanged() { controller.load() }
    }

    header: ToolBar {
        focus: true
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
                focusPolicy: Qt.StrongFocus
                Accessible.name: Look.t("/common/back")
                onClicked: root.StackView.view.pop()
            }
            ToolButton {
                Accessible.onPressAction: clicked()
                objectName: "settingsTitle"
                focusPolicy: Qt.StrongFocus
                text: Look.t("/common/settings")
                font.pixelSize: 20
                font.capitalization: Font.MixedCase
                Material.foreground: "white"
                Accessible.name: text
                onClicked: controller.tap()
            }
            Item { Layout.fillWidth: true }
        }
    }

    DesktopView {
        anchors.fill: parent
        ColumnLayout {
            width: parent.width
            spacing: 20
            Item { Layout.preferredHeight: 0 }
            Label {
                Layout.leftMargin: 20
                text: Look.t("/common/settings")
                font.pixelSize: 20
                font.weight: Font.Medium
                Accessible.name: text
            }
            Label {
                Layout.leftMargin: 20
                text: Look.t("/common/language")
                Accessible.name: text
            }
            ComboBox {
                objectName: "languageChooser"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                readonly property var codes: ["en_US", "fr_FR", "zh_Hans"]
                model: ["English", "Français", "简体中文"]
                currentIndex: Math.max(0, codes.indexOf(I18n.language))
                Accessible.name: Look.t("/common/language")
                onActivated: index => I18n.chooseLanguage(codes[index])
            }
        }
    }
}
