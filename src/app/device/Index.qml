pragma ComponentBehavior: Bound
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
    // The editor is built on its first visit and then kept, with the user's edits, for as
    // long as this connected view (the same monitor) lasts.
    property bool editorVisited: false
    onSelectedChanged: if (selected === 1) editorVisited = true
    // A monitor whose form is to be filled (found by "Wait for the next monitor") opens on it.
    Component.onCompleted: if (AppController.editorFillWaiting()) selected = 1
    readonly property var tabs: [
        { icon: Look.iconDetails, key: "/common/device_details" },
        { icon: Look.iconConfigure, key: "/common/configure" },
        { icon: Look.iconDiagnostics, key: "/common/diagnostics" }
    ]

    // The tab bar: at the top on desktops, at the bottom elsewhere.
    component Bar: TabBar {
        id: bar
        property int selected
        property var tabs
        signal chosen(int index)
        objectName: "tabBar"
        Layout.fillWidth: true
        currentIndex: selected
        Material.background: Look.accent
        Repeater {
            model: bar.tabs
            TabButton {
                id: tab
                Accessible.onPressAction: clicked()
                required property var modelData
                required property int index
                objectName: "tab" + index
                Accessible.name: Look.t(modelData.key)
                onClicked: bar.chosen(index)
                contentItem: Column {
                    spacing: 2
                    // A glyph of the icon font, as plain text that a screen reader passes
                    // over: the tab's name says what it is.
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        font.family: Look.iconFont
                        font.pixelSize: 24
                        text: tab.modelData.icon
                        color: bar.selected === tab.index ? Look.barSelected : "white"
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Look.t(tab.modelData.key)
                        font.pixelSize: bar.selected === tab.index ? 14 : 12
                        color: bar.selected === tab.index ? Look.barSelected : "white"
                    }
                }
            }
        }
    }

    // A recorded configuration re-applied from the history opens the editor that holds it.
    Connections {
        target: AppController
        function onEditorWanted() { root.selected = 1 }
    }

    // A repeater of one, not a loader: it makes the bar in this file's context.
    Repeater {
        model: AppController.desktop ? 1 : 0
        Bar { selected: root.selected; tabs: root.tabs; onChosen: index => root.selected = index }
    }
    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        currentIndex: root.selected
        InfoPage {}
        // Repeaters of one, not loaders: a loader could not make a component of this file.
        Item {
            Repeater {
                model: root.editorVisited ? 1 : 0
                SetupPage { anchors.fill: parent }
            }
        }
        // The diagnostics state lives only while its tab is shown.
        Item {
            Repeater {
                model: root.selected === 2 ? 1 : 0
                DiagnosePage { anchors.fill: parent }
            }
        }
    }
    Repeater {
        model: AppController.desktop ? 0 : 1
        Bar { selected: root.selected; tabs: root.tabs; onChosen: index => root.selected = index }
    }
}
