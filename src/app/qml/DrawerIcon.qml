import QtQuick
import Brv
import QtQuick.Controls

// Opens the navigation drawer.
ToolButton {
    Accessible.onPressAction: clicked()
    objectName: "drawerButton"
    font.family: Look.iconFont
    font.pixelSize: 24
    text: Look.iconDrawer
    Accessible.name: "Menu"
}
