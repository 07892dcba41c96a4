import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Brv

// The window that picks the site folder. Apart from the Share dialog, which loads it only
// when Qt's dialogs are there.
FolderDialog {
    required property TextField target
    objectName: "siteFolderDialog"
    title: Look.t("/lib/pages/plans/site/folder")
    onAccepted: target.text = String(selectedFolder)
}
