import QtQuick
import QtQuick.Dialogs
import Brv

// The window that picks a profile file. Apart from the Profiles screen, which loads it only
// when Qt's dialogs are there, so that the screen itself never needs them.
FileDialog {
    required property ProfilesController controller
    objectName: "importDialog"
    title: Look.t("/lib/pages/profiles/import")
    nameFilters: ["JSON (*.json)"]
    fileMode: FileDialog.OpenFile
    onAccepted: controller.importFile(selectedFile)
}
