#include "ui/disabled_accessible.h"

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace {

class DisabledAwareItem : public QAccessibleQuickItem
{
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleQuickItem::state();
        if (!item()->isEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }
    QStringList actionNames() const override
    {
        return item()->isEnabled() ? QAccessibleQuickItem::actionNames() : QStringList();
    }
    void doAction(const QString &actionName) override
    {
        if (item()->isEnabled())
            QAccessibleQuickItem::doAction(actionName);
    }
};

// Takes the place of Qt Quick's own factory for items; windows stay with Qt's.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QQuickItem"))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new DisabledAwareItem(item);
}

} // namespace

void installDisabledAwareAccessibility()
{
    // Factories are asked newest first; Qt Quick installs its own when its module loads,
    // so this one goes (back) to the end of the list.
    QAccessible::removeFactory(factory);
    QAccessible::installFactory(factory);
}
