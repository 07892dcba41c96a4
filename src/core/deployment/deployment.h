#pragma once

#include "net/link_crypto.h"

#include <QString>
#include <optional>

// Settings supplied with the application, not entered by the user. A missing or malformed
// file never stops the application: what needs a value fails with `problem` instead.
struct Deployment {
    std::optional<LinkSecret> link; // none when the key or IV is missing or malformed
    QString linkProblem;            // why `link` is none
    QString dashboardBaseUrl;       // empty when missing
    QString dashboardProblem;       // why `dashboardBaseUrl` is empty
    QString supportManualUrl;       // the support site's user manuals; may be empty

    static Deployment load(const QString &path);
    static Deployment fromJsonText(const QByteArray &text, const QString &origin);
};
