#pragma once

#include "link_crypto.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <unordered_map>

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

// Ends the exchanges of a link at once, for a requester that goes away while they wait (a
// screen torn down with the application): each waiting exchange resumes inside stop(),
// closes its connection and throws Failure(Dropped), so that no exchange is left suspended
// with no event loop to finish it. Never call stop() from inside a socket's signal.
class ExchangeStop
{
public:
    void stop();
    bool stopped() const { return m_stopped; }

    // For the link: `wake` resumes the exchange waiting under `key`.
    void onStop(const void *key, std::function<void()> wake) { m_wakers[key] = std::move(wake); }
    void forget(const void *key) { m_wakers.erase(key); }

private:
    bool m_stopped = false;
    std::unordered_map<const void *, std::function<void()>> m_wakers;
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
    DeviceLink(Endpoint endpoint, TimeLimits limits, std::optional<LinkSecret> secret, QString secretProblem = {});

    const Endpoint &endpoint() const { return m_endpoint; }
    const TimeLimits &limits() const { return m_limits; }

    // The same monitor and key with other limits, its exchanges ended by `stop` (if given).
    DeviceLink with(TimeLimits limits, std::shared_ptr<ExchangeStop> stop) const;

    // Sends one command text and returns the decrypted reply text. Throws Failure.
    QCoro::Task<QString> _client(QString text) const;

    // The exact request bytes for an encrypted body (head and body).
    QByteArray requestBytes(const QByteArray &body) const;

private:
    Endpoint m_endpoint;
    TimeLimits m_limits;
    std::optional<LinkSecret> m_secret;
    QString m_secretProblem;
    std::shared_ptr<ExchangeStop> m_stop;
};

// One HTTP/1.1 POST on a fresh connection; returns the reply body of a 2xx reply.
// Throws Failure for every other outcome, and when `stop` is stopped.
QCoro::Task<QByteArray> httpPost(Endpoint endpoint, TimeLimits limits, QByteArray request,
                                 std::shared_ptr<ExchangeStop> stop = nullptr);

// Ends every exchange in flight at once, as if its connection had dropped, and lets each one
// run to its failure now. For closing the tool: no event loop runs afterwards to finish them,
// and an exchange left suspended would hold its coroutines for good.
void abortOpenExchanges();
