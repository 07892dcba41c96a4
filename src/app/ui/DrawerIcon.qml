import QtQuick
import QtQuick.Controls
import Brv

// Opens the navigation drawer.
ToolButton {
    Accessible.onPressAction: clicked()
    objectName: "drawerButton"
    focusPolicy: Qt.StrongFocus
    font.family: Look.iconFont
    font.pixelSize: 24
    text: Look.iconDrawer
    Accessible.name: Look.t("/common/menu")
}
