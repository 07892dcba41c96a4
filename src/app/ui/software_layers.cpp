#include "ui/software_layers.h"

#include <QQuickWindow>
#include <QtQuick/private/qquickitem_p.h>

namespace {

// The layers that carry an effect, under `item`.
void layersWithEffects(QQuickItem *item, QList<QQuickItemLayer *> &out)
{
    QQuickItemPrivate *d = QQuickItemPrivate::get(item);
    if (d->extra.isAllocated() && d->extra->layer && d->extra->layer->effect())
        out << d->extra->layer;
    for (QQuickItem *child : d->childItems)
        layersWithEffects(child, out);
}

} // namespace

void keepLayersDrawable(QQuickWindow *window)
{
    if (!window)
        return;
    // Items come and go with every screen and dialog, so each frame is looked over before it
    // is drawn, the first one included.
    QObject::connect(window, &QQuickWindow::afterAnimating, window, [window] {
        // Found first, changed after: dropping an effect removes the effect's item from the tree.
        QList<QQuickItemLayer *> layers;
        layersWithEffects(window->contentItem(), layers);
        // The style's bindings may turn a layer on again (a button enabled anew); without its
        // effect a layer draws its item as it is.
        for (QQuickItemLayer *layer : layers) {
            layer->setEffect(nullptr);
            layer->setEnabled(false);
        }
    });
}
