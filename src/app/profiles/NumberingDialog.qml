import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// The numbered fields of one profile: the next monitor's number, the device name pattern,
// and start and step of the Modbus address, BACnet instance and static addresses. An empty
// start leaves that field to the profile's fixed value.
Dialog {
    id: root
    required property ProfilesController controller
    property int profileId: -1
    property string error

    objectName: "numberingDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 500, 560)
    height: Math.min(parent ? parent.height - 40 : 700, implicitHeight)
    modal: true
    title: Look.t("/lib/pages/profiles/numbering")

    function edit(id) {
        profileId = id
        error = ""
        const n = controller.numbering(id)
        for (let i = 0; i < fields.children.length; ++i) {
            const f = fields.children[i]
            if (f.key !== undefined)
                f.text = n[f.key] || ""
        }
        open()
    }
    function values() {
        const out = {}
        for (let i = 0; i < fields.children.length; ++i) {
            const f = fields.children[i]
            if (f.key !== undefined)
                out[f.key] = f.text
        }
        return out
    }

    component NumberField: ColumnLayout {
        id: field
        property string key
        property string label
        property alias text: input.text
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2
        Label {
            Layout.fillWidth: true
            text: field.label
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#555555"
        }
        TextField {
            id: input
            objectName: "input"
            Layout.fillWidth: true
            Accessible.name: field.label
            selectByMouse: true
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        GridLayout {
            id: fields
            width: parent.width
            columns: 2
            columnSpacing: 12
            NumberField {
                key: "next"; objectName: "numbering/next"
                label: Look.t("/lib/pages/profiles/numbering/next")
                Layout.columnSpan: 2
            }
            NumberField {
                key: "deviceName"; objectName: "numbering/deviceName"
                label: Look.t("/lib/pages/profiles/numbering/name_pattern")
                Layout.columnSpan: 2
            }
            NumberField {
                key: "modbusStart"; objectName: "numbering/modbusStart"
                label: Look.t("/lib/pages/setup/modbus_form/modbus") + " · " + Look.t("/lib/pages/setup/modbus_form/modbus/address/label") + " · " + Look.t("/lib/pages/profiles/numbering/start")
            }
            NumberField {
                key: "modbusStep"; objectName: "numbering/modbusStep"
                label: Look.t("/lib/pages/setup/modbus_form/modbus") + " · " + Look.t("/lib/pages/setup/modbus_form/modbus/address/label") + " · " + Look.t("/lib/pages/profiles/numbering/step")
            }
            NumberField {
                key: "bacnetStart"; objectName: "numbering/bacnetStart"
                label: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/label") + " · " + Look.t("/lib/pages/profiles/numbering/start")
            }
            NumberField {
                key: "bacnetStep"; objectName: "numbering/bacnetStep"
                label: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/label") + " · " + Look.t("/lib/pages/profiles/numbering/step")
            }
            NumberField {
                key: "wifiIpStart"; objectName: "numbering/wifiIpStart"
                label: Look.t("/common/wifi") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/start")
            }
            NumberField {
                key: "wifiIpStep"; objectName: "numbering/wifiIpStep"
                label: Look.t("/common/wifi") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/step")
            }
            NumberField {
                key: "ethernetIpStart"; objectName: "numbering/ethernetIpStart"
                label: Look.t("/common/ethernet") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/start")
            }
            NumberField {
                key: "ethernetIpStep"; objectName: "numbering/ethernetIpStep"
                label: Look.t("/common/ethernet") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/step")
            }
            Label {
                Layout.columnSpan: 2
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/profiles/numbering/hint")
                color: "#555555"
                font.pixelSize: 12
            }
            FieldMessage {
                objectName: "numberingError"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                message: root.error
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            Accessible.onPressAction: clicked()
            text: Look.t("/common/cancel")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: root.close()
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "saveNumbering"
            text: Look.t("/lib/pages/profiles/save")
            font.capitalization: Font.MixedCase
            highlighted: true
            padding: Look.buttonPadding
            Accessible.name: text
            onClicked: {
                root.error = root.controller.setNumbering(root.profileId, root.values())
                if (root.error === "")
                    root.close()
            }
        }
    }
}
