#pragma once

// What a person sees wrong on a screen, found from the item tree and the drawn picture: two
// controls drawn over each other, something drawn outside its dialog or the window, a text
// that does not fit its item, a raised surface (button, bar, dialog) not drawn at all.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtQuick/private/qquickitem_p.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace layout {

inline QString describe(const QQuickItem *item)
{
    QString name = item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    else if (const QString accessible = item->property("accessibleName").toString(); !accessible.isEmpty())
        name += QStringLiteral(" [%1]").arg(accessible.left(40));
    for (const QQuickItem *p = item->parentItem(); name.trimmed().isEmpty() && p; p = p->parentItem()) {
        if (!p->objectName().isEmpty())
            name = QStringLiteral("in ") + p->objectName();
    }
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(item->metaObject()->className()), name);
}

inline QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline bool interactive(const QQuickItem *item)
{
    for (const char *type : {"QQuickAbstractButton", "QQuickComboBox", "QQuickTextField", "QQuickTextArea",
                             "QQuickSlider", "QQuickSpinBox"}) {
        if (item->inherits(type))
            return true;
    }
    return false;
}

struct Seen {
    QQuickItem *item;
    QRectF scene;   // where the item is, whole
    QRectF visible; // the part not cut off by a clipping or scrolling ancestor
    bool scrolled;  // inside a scrolling area
    bool clipped;   // cut by an ancestor that does not scroll
};

// The topmost open popup (dialog, menu, drawer), whose content is then all the user can reach.
inline QQuickItem *topPopup(QQuickWindow *window)
{
    QQuickItem *top = nullptr;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->inherits("QQuickPopupItem")) {
                if (!top || child->z() >= top->z())
                    top = child;
                continue;
            }
            walk(child);
        }
    };
    walk(window->contentItem());
    return top;
}

inline void collect(QQuickItem *item, QRectF clip, bool scrolled, bool clipped, std::vector<Seen> &out,
                    QQuickItem *skipPopupsBut)
{
    if (!item->isVisible() || item->opacity() <= 0.01)
        return;
    if (item != skipPopupsBut && item->inherits("QQuickPopupItem"))
        return;
    // Messages slide in and out over whatever is below them, for a few seconds.
    if (item->objectName() == QLatin1String("snackbars"))
        return;
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    out.push_back({item, scene, scene.intersected(clip), scrolled, clipped});
    const bool scrolling = item->inherits("QQuickFlickable");
    if (scrolling || item->clip()) {
        clip = clip.intersected(scene);
        scrolled = scrolled || scrolling;
        clipped = clipped || !scrolling;
    }
    for (QQuickItem *child : item->childItems())
        collect(child, clip, scrolled, clipped, out, skipPopupsBut);
}

inline bool ancestor(const QQuickItem *a, const QQuickItem *b)
{
    for (const QQuickItem *p = b->parentItem(); p; p = p->parentItem()) {
        if (p == a)
            return true;
    }
    return false;
}

inline bool inside(const QRectF &inner, const QRectF &outer)
{
    return inner.left() >= outer.left() - 1 && inner.top() >= outer.top() - 1 && inner.right() <= outer.right() + 1 &&
           inner.bottom() <= outer.bottom() + 1;
}

inline bool insideButton(const QQuickItem *item)
{
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickAbstractButton"))
            return true;
    }
    return false;
}

// The faults of what the window shows now: its topmost popup if one is open, else the screen.
inline QStringList check(QQuickWindow *window)
{
    QStringList faults;
    QQuickItem *popup = topPopup(window);
    QQuickItem *scope = popup ? popup : window->contentItem();
    const QRectF container = popup ? scope->mapRectToScene(QRectF(0, 0, scope->width(), scope->height()))
                                   : QRectF(0, 0, window->width(), window->height());
    std::vector<Seen> seen;
    collect(scope, container.united(QRectF(-1e6, -1e6, 2e6, 2e6)), false, false, seen, popup);

    std::vector<const Seen *> controls;
    for (const Seen &s : seen) {
        if (s.visible.isEmpty() || s.item == scope)
            continue;
        const bool isText = s.item->inherits("QQuickText");
        if (interactive(s.item)) {
            controls.push_back(&s);
            if (!inside(s.visible, container))
                faults << QStringLiteral("%1 %2 lies outside %3 %4")
                              .arg(describe(s.item), rectText(s.visible),
                                   popup ? QStringLiteral("its dialog") : QStringLiteral("the window"),
                                   rectText(container));
        }
        if (!isText || s.item->property("text").toString().trimmed().isEmpty())
            continue;
        auto *text = s.item;
        if (!inside(s.visible, container))
            faults << QStringLiteral("%1 %2 lies outside %3")
                          .arg(describe(text), rectText(s.visible), rectText(container));
        const int wrap = text->property("wrapMode").toInt();
        const int elide = text->property("elide").toInt();
        const double width = text->width();
        if (wrap == 0 && elide == 0 && text->implicitWidth() > width + 1)
            faults
                << QStringLiteral("%1 needs %2 px, has %3").arg(describe(text)).arg(text->implicitWidth()).arg(width);
        if (wrap != 0 && text->property("contentWidth").toDouble() > width + 1)
            faults << QStringLiteral("%1 cannot wrap into %2 px").arg(describe(text)).arg(width);
        if (elide == 0 && text->property("maximumLineCount").toInt() >= 1000 &&
            text->property("contentHeight").toDouble() > text->height() + 1 && text->height() > 0)
            faults << QStringLiteral("%1 is %2 px high in %3 px")
                          .arg(describe(text))
                          .arg(text->property("contentHeight").toDouble())
                          .arg(text->height());
        if (s.clipped && !s.scrolled && !inside(s.scene, s.visible))
            faults << QStringLiteral("%1 is cut off").arg(describe(text));
        if (text->property("truncated").toBool() && insideButton(text))
            faults << QStringLiteral("%1 is cut short on its button").arg(describe(text));
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Seen &a = *controls[i], &b = *controls[j];
            if (ancestor(a.item, b.item) || ancestor(b.item, a.item))
                continue;
            const QRectF both = a.visible.intersected(b.visible);
            if (both.width() > 2 && both.height() > 2)
                faults << QStringLiteral("%1 %2 and %3 %4 overlap")
                              .arg(describe(a.item), rectText(a.visible), describe(b.item), rectText(b.visible));
        }
    }
    return faults;
}

inline int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Raised surfaces drawn: every shown button, bar and dialog whose background is an opaque
// rectangle shows that rectangle's colour in the picture (a renderer that cannot draw the
// style's shadow left them blank).
inline QStringList blankSurfaces(QQuickWindow *window, const QImage &picture)
{
    QStringList faults;
    QQuickItem *popup = topPopup(window);
    QQuickItem *scope = popup ? popup : window->contentItem();
    std::vector<Seen> seen;
    collect(scope, QRectF(0, 0, window->width(), window->height()), false, false, seen, popup);
    const double ratio = picture.width() / double(window->width());
    // Messages cover the bottom of the window for a few seconds; what lies under them is not
    // judged by its colour.
    QRectF messages;
    std::function<void(QQuickItem *)> findMessages = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("snackbars"))
            messages = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem *child : item->childItems())
            findMessages(child);
    };
    findMessages(window->contentItem());
    for (const Seen &s : seen) {
        if (!s.item->inherits("QQuickControl") && !s.item->inherits("QQuickPopupItem"))
            continue;
        auto *background = s.item->property("background").value<QQuickItem *>();
        if (!background || !background->isVisible() || !background->inherits("QQuickRectangle"))
            continue;
        const QColor colour = background->property("color").value<QColor>();
        if (colour.alpha() < 255 || background->width() < 12 || background->height() < 12 || !s.item->isEnabled())
            continue;
        // Just inside the left edge, half-way down: clear of the label and of rounded corners.
        const QPointF at = background->mapToScene(QPointF(5, background->height() / 2));
        if (!s.visible.contains(at) || (!popup && messages.contains(at)))
            continue;
        const QColor drawn = picture.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
        if (distance(drawn, colour) > 48)
            faults << QStringLiteral("%1 is not drawn: %2 where its background is %3")
                          .arg(describe(s.item), drawn.name(), colour.name());
    }
    return faults;
}

} // namespace layout
