#pragma once

#include "link_crypto.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

struct Endpoint {
    QString host;
    quint16 port = 80;

    QString text() const { return host + QLatin1Char(':') + QString::number(port); }
};

// One limit per phase of an exchange; each phase has its own.
struct TimeLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds send{5000};
    std::chrono::milliseconds head{5000}; // from the end of sending to the status line and headers
    std::chrono::milliseconds body{5000};
};

// The encrypted request and reply exchange with a monitor. Every exchange opens its own
// connection and keeps nothing afterwards, so several may run at once.
class DeviceLink
{
public:
    static constexpr const char *kPath = "/chochichaestli";
    // Replies are a few kilobytes; anything this large is not a monitor talking.
    static constexpr qsizetype kMaxReplyBody = 8 * 1024 * 1024;

    // `secret` is none when the deployment has no usable key; `secretProblem` then says why
    // and every exchange fails with it.
    DeviceLink(Endpoint endpoint, TimeLimits limits, std::optional<LinkSecret> secret,
               QString secretProblem = {});

    const Endpoint &endpoint() const { return m_endpoint; }
    const TimeLimits &limits() const { return m_limits; }

    // Sends one command text and returns the decrypted reply text. Throws Failure.
    QCoro::Task<QString> _client(QString text) const;

    // The exact request bytes for an encrypted body (head and body).
    QByteArray requestBytes(const QByteArray &body) const;

private:
    Endpoint m_endpoint;
    TimeLimits m_limits;
    std::optional<LinkSecret> m_secret;
    QString m_secretProblem;
};

// One HTTP/1.1 POST on a fresh connection; returns the reply body of a 2xx reply.
// Throws Failure for every other outcome.
QCoro::Task<QByteArray> httpPost(Endpoint endpoint, TimeLimits limits, QByteArray request);

// Ends every exchange in flight at once, as if its connection had dropped, and lets each one
// run to its failure now. For closing the tool: no event loop runs afterwards to finish them,
// and an exchange left suspended would hold its coroutines for good.
void abortOpenExchanges();
