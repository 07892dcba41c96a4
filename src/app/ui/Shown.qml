import QtQuick
import Brv

// Part of a form that exists only while `when` holds: hidden rows are gone, so they are
// neither checked nor saved, and come back from the controller's values.
Loader {
    property bool when: true
    active: when
    visible: active
    width: parent ? parent.width : 0
}
