import QtQuick

// A column aligned to the start edge with a fixed gap between neighbours only.
Column {
    property real gap: 20
    spacing: gap
}
