import QtQuick
import QtQuick.Dialogs
import Brv

// The window that picks a plan file. Apart from the Plans screen, which loads it only when
// Qt's dialogs are there, so that the screen itself never needs them.
FileDialog {
    required property PlansController controller
    objectName: "planFileDialog"
    title: Look.t("/lib/pages/plans/import")
    nameFilters: ["CSV (*.csv *.txt)", "* (*)"]
    fileMode: FileDialog.OpenFile
    onAccepted: controller.importFile(selectedFile, 0)
}
