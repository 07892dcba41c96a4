pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The navigation drawer: History, Profiles, Plans, Debug (developer mode only), Settings, and the version.
// It takes the keyboard when it opens: Tab or the arrow keys move between the entries,
// Space or Return opens one, Escape closes the drawer.
Drawer {
    id: drawer
    signal routeChosen(string name)
    width: Math.min(304, parent ? parent.width * 0.8 : 304)
    height: parent ? parent.height : 0
    focus: true
    Material.elevation: 16

    DrawerController { id: controller }
    // Read afresh each time the drawer opens.
    onAboutToShow: controller.refresh()
    // Keys pressed while it slides in have moved the focus already: keep where they left it.
    onOpened: if (!entries.activeFocus) drawer.focusFirstEntry()

    function choose(name: string) {
        close()
        routeChosen(name)
    }
    function focusFirstEntry() {
        const first = entries.itemAtIndex(0)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ListView {
            id: entries
            objectName: "drawerList"
            Accessible.role: Accessible.List
            Accessible.name: Look.t("/lib/main/drawer")
            Layout.fillWidth: true
            Layout.fillHeight: true
            interactive: contentHeight > height
            topMargin: 50
            model: controller.debug
                   ? [["/common/history", "/history"], ["/common/profiles", "/profiles"], ["/common/plans", "/plans"], ["/common/debug", "/debug"], ["/common/settings", "/settings"]]
                   : [["/common/history", "/history"], ["/common/profiles", "/profiles"], ["/common/plans", "/plans"], ["/common/settings", "/settings"]]
            // The entries change when the developer-mode flag arrives; keep the keyboard inside.
            onCountChanged: if (drawer.opened) drawer.focusFirstEntry()
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                Accessible.onPressAction: clicked()
                width: ListView.view.width
                focusPolicy: Qt.StrongFocus
                text: Look.t(modelData[0])
                objectName: "drawerEntry" + modelData[1]
                Accessible.name: text
                onClicked: drawer.choose(modelData[1])
                Keys.onUpPressed: entry.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                Keys.onDownPressed: entry.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            }
        }
        Label {
            objectName: "versionText"
            Layout.fillWidth: true
            padding: 15
            text: AppController.versionText
            Accessible.name: text
        }
    }
}
