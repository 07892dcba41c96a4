import QtQml
import QtQuick
import Brv

// What the configuration form's sections and fields share: the controller, and the fields
// on the screen, which register here while they exist so that checking and saving reach
// exactly them.
QtObject {
    required property SetupController controller
    // Takes the keyboard focus when a drop-down writes, so no text field keeps it.
    required property Item focusSink
    // The form's scrolling area and its content, to bring a field into view.
    required property Flickable flickable
    required property Item content
    property var fields: []

    function register(field) { fields.push(field) }
    function unregister(field) {
        const i = fields.indexOf(field)
        if (i >= 0)
            fields.splice(i, 1)
    }
    function takeFocusAway() { focusSink.forceActiveFocus() }

    // Every shown field runs its check, so all failing fields show their messages; the
    // first failing one on the screen is scrolled to and takes the keyboard focus.
    function checkAll() {
        let first = null
        for (const field of fields) {
            if (!field.check() && (first === null || yOf(field) < yOf(first)))
                first = field
        }
        if (first !== null) {
            reveal(first)
            first.focusInput()
        }
        return first === null
    }
    function saveAll() {
        for (const field of fields.slice())
            field.save()
    }
    function yOf(item) { return item.mapToItem(content, 0, 0).y }
    // Scrolls the least that shows `item` whole (its top when it is taller than the view).
    function reveal(item) {
        const margin = 20
        const top = yOf(item) - margin
        const bottom = yOf(item) + item.height + margin
        let y = flickable.contentY
        if (bottom > y + flickable.height)
            y = bottom - flickable.height
        if (top < y)
            y = top
        flickable.contentY = Math.max(0, Math.min(y, flickable.contentHeight - flickable.height))
    }
}
