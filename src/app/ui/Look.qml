pragma Singleton
import QtQuick
import Brv

// The look of the tool: colours, sizes and the icon font.
QtObject {
    readonly property color background: "#F5F8FA"
    readonly property color accent: "#031D30"
    readonly property color barSelected: "#86D971"
    readonly property color snackbar: "#303030"
    readonly property color warningBackground: "#3CFFCE52"
    readonly property color warningText: "#9F7200"
    readonly property color border: "#CCCCCC"
    readonly property color focusRing: "#FF8F00"
    readonly property string iconFont: "BrisoletIcons"
    readonly property int maxContentWidth: 1024
    // Text fields: the label above the field, the hint inside it, the inner spacing.
    readonly property int fieldLabelSize: 20
    readonly property int hintSize: 15
    readonly property int fieldPadding: 10
    readonly property color hintColor: "#757575"
    // Raised buttons: inner spacing on all four sides.
    readonly property int buttonPadding: 15
    // Glyphs of the icon font.
    readonly property string iconDetails: "\ue800"
    readonly property string iconDiagnostics: "\ue801"
    readonly property string iconDrawer: "\ue802"
    readonly property string iconConfigure: "\ue803"
    readonly property string iconUnlink: "\ue810"
    readonly property string iconCopy: "\ue811"
    readonly property string iconInfo: "\ue812"
    readonly property string iconRefresh: "\ue813"
    readonly property string iconDone: "\ue814"
    readonly property string iconMore: "\ue815"
    readonly property string iconDownload: "\ue816"
    readonly property string iconOpen: "\ue817"
    readonly property string iconDelete: "\ue818"

    // A screen text in the current language; unknown keys come back as they are.
    function t(key) {
        const text = I18n.texts[key]
        return text === undefined ? key : text
    }
    function tw(key, parameters) {
        I18n.texts // redraw on a language change
        return I18n.translateWith(key, parameters)
    }
}
