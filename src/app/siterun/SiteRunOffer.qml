import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brv

// A site run the tool was closed during: offered again at the next start, to go on where
// the plan and the record say it stopped, or to be forgotten.
Dialog {
    id: root
    required property StackView view
    objectName: "siteRunOffer"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 520, 560)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: Look.t("/lib/pages/siterun/offer/title")
    property var saved: ({})

    SiteRunController { id: probe }

    // Asked once the prompt is drawn; never during the demo, whose records are not the real ones.
    function check() {
        if (AppController.demo)
            return
        saved = probe.savedRun()
        if (saved.name !== undefined)
            open()
    }
    onOpened: resumeButton.forceActiveFocus(Qt.TabFocusReason)

    Label {
        objectName: "siteRunOfferText"
        width: parent.width
        wrapMode: Text.Wrap
        text: Look.tw(root.saved.plan ? "/lib/pages/siterun/offer/plan" : "/lib/pages/siterun/offer/profile",
                      { name: root.saved.name === undefined ? "" : root.saved.name })
        Accessible.name: text
    }
    footer: DialogButtonBox {
        Button {
            Accessible.onPressAction: clicked()
            objectName: "discardSiteRunButton"
            text: Look.t("/lib/pages/siterun/offer/discard")
            font.capitalization: Font.MixedCase
            flat: true
            Accessible.name: text
            onClicked: {
                probe.discardSaved()
                root.close()
            }
        }
        Button {
            id: resumeButton
            Accessible.onPressAction: clicked()
            objectName: "resumeSiteRunButton"
            text: Look.t("/lib/pages/siterun/offer/resume")
            font.capitalization: Font.MixedCase
            highlighted: true
            Accessible.name: text
            onClicked: {
                root.close()
                root.view.push("SiteRunPage.qml", { resume: true })
            }
        }
    }
}
