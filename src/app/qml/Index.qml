import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The connected screen: device details, configuration and diagnostics tabs.
ColumnLayout {
    id: root
    spacing: 0
    property int selected: 0
    onSelectedChanged: if (selected === 1) editorTab.active = true
    readonly property var tabs: [
        { icon: Look.iconDetails, key: "/common/device_details" },
        { icon: Look.iconConfigure, key: "/common/configure" },
        { icon: Look.iconDiagnostics, key: "/common/diagnostics" }
    ]

    Component {
        id: bar
        TabBar {
            objectName: "tabBar"
            Layout.fillWidth: true
            currentIndex: root.selected
            Material.background: Look.accent
            Repeater {
                model: root.tabs
                TabButton {
                    Accessible.onPressAction: clicked()
                    required property var modelData
                    required property int index
                    objectName: "tab" + index
                    Accessible.name: Look.t(modelData.key)
                    onClicked: root.selected = index
                    contentItem: Column {
                        spacing: 2
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            font.family: Look.iconFont
                            font.pixelSize: 24
                            text: modelData.icon
                            color: root.selected === index ? Look.barSelected : "white"
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: Look.t(modelData.key)
                            font.pixelSize: root.selected === index ? 14 : 12
                            color: root.selected === index ? Look.barSelected : "white"
                        }
                    }
                }
            }
        }
    }

    Loader { sourceComponent: bar; Layout.fillWidth: true; visible: AppController.desktop; active: visible }
    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        currentIndex: root.selected
        InfoPage {}
        // The editor is built on its first visit and then kept, with the user's edits, for
        // as long as this connected view (the same monitor) lasts.
        Loader { id: editorTab; active: false; sourceComponent: SetupPage {} }
        // The diagnostics state lives only while its tab is shown.
        Loader { active: root.selected === 2; sourceComponent: DiagnosePage {} }
    }
    Loader { sourceComponent: bar; Layout.fillWidth: true; visible: !AppController.desktop; active: visible }
}
