#pragma once

#include <QString>
#include <QVariant>

// An editor field as the review and the record name it ("Section · Label") and a value as
// the form shows it (the drop-downs' entry labels, On/Off for switches), in the current
// language.
QString editorFieldLabel(const QString &field);
QString editorValueText(const QString &field, const QVariant &value);
