#pragma once

class QQuickWindow;

// Qt's software renderer (chosen by QT_QUICK_BACKEND=software, or on a machine without
// OpenGL) draws no shader effect, and the Material style draws its raised surfaces (buttons,
// title bars, dialogs, menus) through one, as an elevation shadow over a layer: there they
// came out blank or transparent. This keeps every such surface drawn, flat, without its
// shadow, and does so under every renderer: the tool looks the same on every machine, and
// the first frame (and each screen's) no longer renders each raised surface into a texture
// of its own and compiles the shadow's shader first.
void keepLayersDrawable(QQuickWindow *window);
