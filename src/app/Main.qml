import QtQuick
import QtQuick.Window
import Brv
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Templates as T

ApplicationWindow {
    id: window
    required property bool showEula
    width: Math.min(1280, Screen.desktopAvailableWidth)
    height: Math.min(800, Screen.desktopAvailableHeight)
    visible: true
    title: "BRV"
    color: Look.background
    Material.theme: Material.Light
    Material.accent: Look.accent
    Material.primary: Look.accent
    // Made when the demo starts: named by file, so that it is not even compiled before the
    // first frame.
    header: Loader {
        active: AppController.demo
        visible: active
        Component.onCompleted: setSource("DemoBanner.qml", { stack: stack })
    }

    // A site run under way stops before the tool closes: a write is never cut off halfway, the
    // connection active before the run is activated again, and the next start offers the rest.
    onClosing: (close) => {
        const page = stack.find(item => item.objectName === "siteRunPage")
        if (page && page.running) {
            close.accepted = false
            if (!page.closing)
                page.stopForClose()
        }
    }

    // Named routes over the home screen.
    readonly property var routes: ({
        "/history": "HistoryPage.qml",
        "/profiles": "ProfilesPage.qml",
        "/plans": "PlansPage.qml",
        "/debug": "DebugPage.qml",
        "/settings": "SettingsPage.qml",
        "/eula": "EulaPage.qml"
    })
    function openRoute(name: string) {
        stack.push(routes[name])
    }
    // The keyboard goes to the screen shown, which hands it to its first control (the menu
    // button, or a Back button).
    function focusScreen() {
        if (stack.currentItem)
            stack.currentItem.forceActiveFocus(KeyboardAccess.keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        // The home screen is made here, not by the stack, so that it sees this file's ids.
        initialItem: Page {
            objectName: "home"
            title: Look.t("/common/app_name")
            Accessible.role: Accessible.Pane
            Accessible.name: title
            background: Rectangle { color: Look.background }
            header: ToolBar {
                focus: true
                Material.background: Look.accent
                Material.foreground: "white"
                RowLayout {
                    anchors.fill: parent
                    DrawerIcon { focus: true; onClicked: drawer.openDrawer() }
                    Label {
                        Layout.fillWidth: true
                        text: AppController.desktop ? Look.t("/common/app_name") : ""
                        font.pixelSize: 20
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                    RoundButton {
                        Accessible.onPressAction: clicked()
                        objectName: "unlinkButton"
                        visible: AppController.connected
                        implicitWidth: 56
                        implicitHeight: 56
                        flat: true
                        Material.elevation: 0
                        font.family: Look.iconFont
                        font.pixelSize: 24
                        text: Look.iconUnlink
                        Accessible.name: Look.t("/common/unlink")
                        onClicked: AppController.resetDevice()
                    }
                }
            }
            // The drawer is made once the prompt is drawn (or when first asked for), not before
            // the first frame.
            Loader {
                id: drawer
                anchors.fill: parent // the drawer's height
                active: false
                source: "AppDrawer.qml"
                function openDrawer() {
                    active = true
                    const made = item as T.Popup
                    made.open()
                }
            }
            Connections {
                target: drawer.item
                function onRouteChosen(name: string) { window.openRoute(name) }
                // Closed without a choice (Escape, or a tap beside it): back to the menu button.
                function onClosed() { if (stack.depth === 1) window.focusScreen() }
            }
            Loader {
                anchors.fill: parent
                // A new connection makes a new connected screen, which starts on its first tab
                // (or on the editor that a fill waits for). Made once per connection: the screen
                // made for it takes the fill, so a second one would find none.
                // Named by file, not as inline components: the connected screen (its tabs, the
                // editor and all their dialogs) is then compiled when it is first needed, not
                // before the prompt's first frame.
                source: AppController.connected ? "Index.qml" : "NoConnected.qml"
                property int madeFor: -1
                onLoaded: madeFor = AppController.connection
                property int connection: AppController.connection
                onConnectionChanged: if (AppController.connected && madeFor !== connection) { active = false; active = true }
            }
        }
        // Desktop: slide in from the right with a fade, 10 ms.
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: stack.width; to: 0; duration: 10 }
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 10 }
            }
        }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 10 } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 10 } }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: 0; to: stack.width; duration: 10 }
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 10 }
            }
        }
        Component.onCompleted: if (window.showEula) stack.push("EulaPage.qml", {}, StackView.Immediate)
        onBusyChanged: if (!busy) window.focusScreen()
    }

    // Once the prompt is drawn, the connected screen is compiled in the background and kept,
    // so that the first connection does not wait for it.
    property Component connectedScreen: null
    Connections {
        target: AppController
        function onFirstFrameDrawn() {
            drawer.active = true
            window.connectedScreen = Qt.createComponent("Index.qml", Component.Asynchronous)
            siteRunOffer.active = true
        }
    }
    // A site run the tool was closed during is offered again once the prompt is drawn.
    Loader {
        id: siteRunOffer
        active: false
        Component.onCompleted: setSource("SiteRunOffer.qml", { view: stack })
        onLoaded: (item as SiteRunOffer).check()
    }

    // Screens with buttons at the bottom edge keep them above the message bars.
    readonly property real snackbarHeight: snackbars.height

    // A ring around the focused control while the keyboard is in use, above the drawer and
    // dialogs too. It follows the control as the screen scrolls.
    Rectangle {
        id: focusRing
        objectName: "focusRing"
        parent: Overlay.overlay
        z: 1000
        readonly property Item target: window.activeFocusItem
        // Controls that take focus by Tab (buttons, fields, drop-downs), not the screens.
        readonly property bool focusable: target !== null && target.activeFocusOnTab
        visible: KeyboardAccess.keyboard && focusable && target.visible
        color: "transparent"
        border.width: 2
        border.color: Look.focusRing
        radius: 4
        function place() {
            if (!visible || !target)
                return
            // Drawn just inside the control, so that a control at the window's edge keeps it whole.
            const at = target.mapToItem(parent, 0, 0)
            x = at.x
            y = at.y
            width = target.width
            height = target.height
        }
        onTargetChanged: place()
        onVisibleChanged: place()
        Timer { interval: 100; repeat: true; running: focusRing.visible; onTriggered: focusRing.place() }
    }

    // The desktop's keyring asking for its password: the tool says it waits, with Cancel.
    Loader {
        active: KeyringWait.asking
        source: "KeyringWaitDialog.qml"
    }

    Snackbars {
        id: snackbars
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 100
    }
}
