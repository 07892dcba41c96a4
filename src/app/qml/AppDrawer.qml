import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brv

// The navigation drawer: History, Profiles, Debug (developer mode only), Settings, and the version.
Drawer {
    id: drawer
    signal routeChosen(string name)
    width: Math.min(304, parent ? parent.width * 0.8 : 304)
    height: parent ? parent.height : 0
    Material.elevation: 16

    DrawerController { id: controller }
    // Read afresh each time the drawer opens.
    onAboutToShow: controller.refresh()

    function choose(name) {
        close()
        routeChosen(name)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ListView {
            objectName: "drawerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            interactive: contentHeight > height
            header: Item { width: 1; height: 50 }
            model: controller.debug
                   ? [["/common/history", "/history"], ["/common/profiles", "/profiles"], ["/common/debug", "/debug"], ["/common/settings", "/settings"]]
                   : [["/common/history", "/history"], ["/common/profiles", "/profiles"], ["/common/settings", "/settings"]]
            delegate: ItemDelegate {
                Accessible.onPressAction: clicked()
                required property var modelData
                width: ListView.view.width
                text: Look.t(modelData[0])
                objectName: "drawerEntry" + modelData[1]
                Accessible.name: text
                onClicked: drawer.choose(modelData[1])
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
