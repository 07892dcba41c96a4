pragma ComponentBehavior: Bound
import QtQuick
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Device details: the connected monitor's identity, each field copyable, and sensor life.
ScrollView {
    id: root
    objectName: "infoPage"
    readonly property var device: AppController.device
    readonly property var fields: {
        const list = [
            ["/common/ap_name", device.apName],
            ["/common/udid", device.udid],
            ["/common/model", device.model],
            ["/common/serial_number", device.serialNumber],
            ["/common/mac_wifi", device.macWifi]
        ]
        if (device.macEthernet !== undefined)
            list.push(["/common/mac_ethernet", device.macEthernet])
        list.push(["/common/firmware", device.firmware])
        return list
    }
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    DesktopView {
        x: 20
        y: 20
        width: root.availableWidth - 40
        ColumnSpace {
            width: parent.width
            gap: 20
            Label {
                text: Look.t("/common/device_details")
                font.pixelSize: 20
                font.weight: Font.Medium
                Accessible.name: text
            }
            Repeater {
                model: root.fields
                OutlinedField {
                    id: entry
                    required property var modelData
                    objectName: "field" + modelData[0]
                    width: parent.width
                    readOnly: true
                    text: modelData[1]
                    label: Look.t(modelData[0])
                    ToolButton {
                        Accessible.onPressAction: clicked()
                        objectName: "copy" + entry.modelData[0]
                        anchors.verticalCenter: parent.verticalCenter
                        font.family: Look.iconFont
                        font.pixelSize: 24
                        text: Look.iconCopy
                        Accessible.name: Look.t("/common/copy") + " " + entry.label
                        onClicked: AppController.copyField(entry.label, entry.text)
                    }
                }
            }
            Label {
                visible: root.device.sensorLife.length > 0
                text: Look.t("/lib/pages/info/sensor_life")
                font.pixelSize: 20
                font.weight: Font.Medium
                Accessible.name: text
            }
            Repeater {
                model: root.device.sensorLife
                RowLayout {
                    id: life
                    required property var modelData
                    width: parent.width
                    Label { text: life.modelData.type; font.pixelSize: 16; Accessible.name: text }
                    ProgressBar {
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        value: life.modelData.fraction
                        Accessible.name: life.modelData.type
                    }
                    Label { text: life.modelData.percent; font.pixelSize: 12; Accessible.name: text }
                }
            }
        }
    }
}
