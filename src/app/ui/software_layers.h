#pragma once

class QQuickWindow;

// Qt's software renderer (chosen by QT_QUICK_BACKEND=software, or on a machine without
// OpenGL) draws no shader effect, and the Material style draws its raised surfaces (buttons,
// title bars, dialogs, menus) through one, as an elevation shadow over a layer: there they
// came out blank or transparent. Under that renderer, this keeps every such surface drawn,
// flat, without its shadow. Under any other renderer it does nothing.
void keepLayersDrawable(QQuickWindow *window);
