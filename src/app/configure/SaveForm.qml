import QtQuick
import QtQuick.Controls
import Brv

// Configure Device: checks the shown fields, saves them into the controller and sends the
// configuration. A progress indicator replaces the button while that runs.
Item {
    id: root
    required property SetupFields form
    readonly property SetupController controller: form.controller
    // The key that presses Configure Device, named in its tooltip.
    property string shortcut
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    function save() {
        if (controller.busy)
            return
        controller.busy = true
        if (!form.checkAll()) {
            AppController.ksnackbar(Look.t("/lib/pages/setup/form/validation_error"))
            controller.busy = false
            return
        }
        form.saveAll()
        // Values another monitor of the site already has are named first; the user decides.
        const clashes = SiteClashCheck.duplicates(controller)
        if (clashes.length > 0)
            duplicates.offer(clashes)
        else
            sendOrReview()
    }
    DuplicateDialog {
        id: duplicates
        onGoOn: root.sendOrReview()
        onCancelled: root.controller.busy = false
    }
    // With the review on, the changes are shown first and only Confirm sends.
    function sendOrReview() {
        if (!review.offer())
            controller.send() // clears busy when done
    }
    ReviewDialog {
        id: review
        controller: root.controller
        onConfirmed: root.controller.send()
        onCancelled: root.controller.busy = false
    }

    Button {
        Accessible.onPressAction: clicked()
        id: button
        objectName: "configureDeviceButton"
        anchors.centerIn: parent
        visible: !root.controller.busy
        highlighted: true
        padding: Look.buttonPadding
        font.capitalization: Font.MixedCase
        text: Look.t("/lib/pages/setup/form/configure_device")
        Accessible.name: text
        Accessible.description: toolTipText
        readonly property string toolTipText: root.shortcut === "" ? ""
                                              : Look.tw("/lib/pages/setup/form/shortcut", { "keys": root.shortcut })
        ToolTip.visible: (hovered || visualFocus) && toolTipText !== ""
        ToolTip.delay: 600
        ToolTip.text: toolTipText
        onClicked: root.save()
    }
    BusyIndicator {
        objectName: "saveBusy"
        anchors.centerIn: parent
        visible: root.controller.busy
        running: visible
    }
}
