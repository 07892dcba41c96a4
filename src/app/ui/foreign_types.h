#pragma once

#include <QAbstractItemModel>
#include <QQmlEngine>

// Qt types that the controllers' properties hand to the screens but that no QML module of
// Qt 6.4 declares; declared here so that qmllint knows them.
struct ForeignAbstractItemModel {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};
