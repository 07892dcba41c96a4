import QtQuick
import QtQuick.Controls
import Brv

// Turns while the prompt connects. A file of its own, loaded by the prompt only then, so that
// the indicator's type is not compiled before the prompt's first frame.
BusyIndicator {
    objectName: "connectBusy"
    running: true
    Accessible.name: Look.t("/lib/main/connecting")
}
