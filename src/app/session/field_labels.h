#pragma once

#include "profiles/profile.h"

#include <QString>
#include <QVariant>

// An editor field as the review and the record name it ("Section · Label") and a value as
// the form shows it (the drop-downs' entry labels, On/Off for switches), in the current
// language.
QString editorFieldLabel(const QString &field);
QString editorValueText(const QString &field, const QVariant &value);

// Why a profile's numbering gives no values for monitor `n`, the field named as the form
// names it.
QString numberingProblemText(const profiles::Problem &problem, int64_t n);
