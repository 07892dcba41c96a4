pragma ComponentBehavior: Bound
import QtQuick
import Brv
import QtQuick.Controls
import QtQml.Models

// Message bars at the bottom of the window: each message gets its own bar, which slides
// in over 500 ms, stays 3 s and slides out over 500 ms; a vertical swipe dismisses it.
Item {
    id: root
    objectName: "snackbars"
    height: column.height

    Connections {
        target: AppController
        function onMessage(text) { bars.append({ text: text }) }
    }
    ListModel { id: bars }

    Column {
        id: column
        width: root.width
        Repeater {
            model: bars
            delegate: Item {
                id: bar
                required property string text
                required property int index
                width: column.width
                height: content.height
                clip: true
                Rectangle {
                    id: content
                    width: parent.width
                    height: label.implicitHeight + 32
                    color: Look.snackbar
                    y: height
                    Label {
                        id: label
                        objectName: "snackbarText"
                        anchors.fill: parent
                        anchors.margins: 16
                        text: bar.text
                        color: "white"
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                    DragHandler {
                        target: null
                        yAxis.enabled: true
                        xAxis.enabled: false
                        onActiveChanged: if (!active && Math.abs(centroid.position.y - centroid.pressPosition.y) > 20) hide.start()
                    }
                }
                SequentialAnimation {
                    running: true
                    NumberAnimation { target: content; property: "y"; to: 0; duration: 500 }
                    PauseAnimation { duration: 3000 }
                    ScriptAction { script: hide.start() }
                }
                SequentialAnimation {
                    id: hide
                    NumberAnimation { target: content; property: "y"; to: content.height; duration: 500 }
                    ScriptAction { script: bars.remove(bar.index) }
                }
            }
        }
    }
}
