import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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

    // The fields in the order the keyboard visits them.
    readonly property var inputs: [next, deviceName, modbusStart, modbusStep, bacnetStart, bacnetStep,
                                   wifiIpStart, wifiIpStep, ethernetIpStart, ethernetIpStep]

    function edit(id) {
        profileId = id
        error = ""
        const n = controller.numbering(id)
        for (const f of inputs)
            f.text = n[f.key] || ""
        open()
    }
    function values() {
        const out = {}
        for (const f of inputs)
            out[f.key] = f.text
        return out
    }
    function save() {
        error = controller.setNumbering(profileId, values())
        if (error === "")
            close()
    }
    // The first field takes the keyboard once the dialog has opened, unless the user has
    // already gone into one of its fields while it opened (typing there goes on there).
    onOpened: if (!holdsFocus()) next.focusInput()
    function holdsFocus() {
        for (let item = root.contentItem.Window.activeFocusItem; item; item = item.parent) {
            if (item === root.contentItem)
                return true
        }
        return false
    }

    // A label above its field. Two fields side by side take the height of the taller label,
    // so that both fields stand on one line in every language.
    component NumberField: Column {
        id: field
        property string key
        property string label
        property alias text: input.text
        readonly property real captionHeight: caption.implicitHeight
        property real labelHeight: captionHeight
        function focusInput() { input.forceActiveFocus(Qt.TabFocusReason) }
        spacing: 2
        Label {
            id: caption
            width: field.width
            height: field.labelHeight
            verticalAlignment: Text.AlignBottom
            text: field.label
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#555555"
        }
        TextField {
            id: input
            objectName: "input"
            width: field.width
            Accessible.name: field.label
            selectByMouse: true
            // qmllint disable unqualified
            onAccepted: root.save()
            // qmllint enable unqualified
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: fields.implicitHeight
        Column {
            id: fields
            width: scroller.availableWidth
            spacing: 12
            NumberField {
                id: next
                width: parent.width
                key: "next"; objectName: "numbering/next"
                label: Look.t("/lib/pages/profiles/numbering/next")
            }
            NumberField {
                id: deviceName
                width: parent.width
                key: "deviceName"; objectName: "numbering/deviceName"
                label: Look.t("/lib/pages/profiles/numbering/name_pattern")
            }
            Row {
                width: parent.width
                spacing: 12
                NumberField {
                    id: modbusStart
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, modbusStep.captionHeight)
                    key: "modbusStart"; objectName: "numbering/modbusStart"
                    label: Look.t("/lib/pages/setup/modbus_form/modbus") + " · " + Look.t("/lib/pages/setup/modbus_form/modbus/address/label") + " · " + Look.t("/lib/pages/profiles/numbering/start")
                }
                NumberField {
                    id: modbusStep
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, modbusStart.captionHeight)
                    key: "modbusStep"; objectName: "numbering/modbusStep"
                    label: Look.t("/lib/pages/setup/modbus_form/modbus") + " · " + Look.t("/lib/pages/setup/modbus_form/modbus/address/label") + " · " + Look.t("/lib/pages/profiles/numbering/step")
                }
            }
            Row {
                width: parent.width
                spacing: 12
                NumberField {
                    id: bacnetStart
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, bacnetStep.captionHeight)
                    key: "bacnetStart"; objectName: "numbering/bacnetStart"
                    label: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/label") + " · " + Look.t("/lib/pages/profiles/numbering/start")
                }
                NumberField {
                    id: bacnetStep
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, bacnetStart.captionHeight)
                    key: "bacnetStep"; objectName: "numbering/bacnetStep"
                    label: Look.t("/lib/pages/setup/bacnet_form/bacnet_id/label") + " · " + Look.t("/lib/pages/profiles/numbering/step")
                }
            }
            Row {
                width: parent.width
                spacing: 12
                NumberField {
                    id: wifiIpStart
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, wifiIpStep.captionHeight)
                    key: "wifiIpStart"; objectName: "numbering/wifiIpStart"
                    label: Look.t("/common/wifi") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/start")
                }
                NumberField {
                    id: wifiIpStep
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, wifiIpStart.captionHeight)
                    key: "wifiIpStep"; objectName: "numbering/wifiIpStep"
                    label: Look.t("/common/wifi") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/step")
                }
            }
            Row {
                width: parent.width
                spacing: 12
                NumberField {
                    id: ethernetIpStart
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, ethernetIpStep.captionHeight)
                    key: "ethernetIpStart"; objectName: "numbering/ethernetIpStart"
                    label: Look.t("/common/ethernet") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/start")
                }
                NumberField {
                    id: ethernetIpStep
                    width: (parent.width - parent.spacing) / 2
                    labelHeight: Math.max(captionHeight, ethernetIpStart.captionHeight)
                    key: "ethernetIpStep"; objectName: "numbering/ethernetIpStep"
                    label: Look.t("/common/ethernet") + " · " + Look.t("/common/static/ip") + " · " + Look.t("/lib/pages/profiles/numbering/step")
                }
            }
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: Look.t("/lib/pages/profiles/numbering/hint")
                color: "#555555"
                font.pixelSize: 12
            }
            FieldMessage {
                objectName: "numberingError"
                width: parent.width
                wrapMode: Text.Wrap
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
            onClicked: root.save()
        }
    }
}
