import QtQuick
import QtQuick.Controls
import Brv

// One caption line saying that this monitor's firmware cannot take a setting.
Label {
    property string fwv
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: "#666666"
    text: Look.tw("/common/warning/not_supported_please_upgrade", { fwv: fwv })
    Accessible.name: text
}
