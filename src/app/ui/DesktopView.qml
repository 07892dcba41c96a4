import QtQuick
import Brv

// Centres its content and keeps it at most 1024 wide, with an optional inner margin.
Item {
    id: root
    default property alias content: box.data
    property real padding: 0
    implicitHeight: box.height + 2 * padding
    Item {
        id: box
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: root.padding
        width: Math.min(root.width, Look.maxContentWidth) - 2 * root.padding
        height: childrenRect.height
    }
}
