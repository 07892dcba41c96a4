#include "device_link.h"

#include "util/failure.h"
#include "util/stdout_line.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <llhttp.h>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono;

namespace {

// Suspends until the socket reports anything (state change, error, data, bytes written) or
// the time runs out. Resumption is queued so that the coroutine never runs inside one of
// the socket's own signal emissions. A stop resumes it at once, with the socket closed,
// and the co_await throws.
class SocketActivity
{
public:
    SocketActivity(QTcpSocket &socket, milliseconds timeout, ExchangeStop *stop)
        : m_socket(socket), m_timeout(timeout), m_stop(stop)
    {
    }
    ~SocketActivity()
    {
        if (m_stop)
            m_stop->forget(this);
    }

    bool await_ready() const noexcept { return m_stop && m_stop->stopped(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *context = new QObject(&m_socket);
        auto fire = [this, context, handle](bool timedOut) {
            if (m_fired)
                return;
            m_fired = true;
            m_timedOut = timedOut;
            QObject::disconnect(&m_socket, nullptr, context, nullptr);
            context->deleteLater();
            // Dropped unrun if a stop resumes the exchange first: the socket goes with it.
            QMetaObject::invokeMethod(
                &m_socket,
                [this, handle] {
                    if (m_resumed)
                        return;
                    m_resumed = true;
                    if (m_stop)
                        m_stop->forget(this);
                    handle.resume();
                },
                Qt::QueuedConnection);
        };
        QObject::connect(&m_socket, &QAbstractSocket::stateChanged, context, [fire] { fire(false); });
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, context, [fire] { fire(false); });
        QObject::connect(&m_socket, &QIODevice::readyRead, context, [fire] { fire(false); });
        QObject::connect(&m_socket, &QIODevice::bytesWritten, context, [fire] { fire(false); });
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, context, [fire] { fire(true); });
        timer->start(m_timeout);
        if (m_stop) {
            m_stop->onStop(this, [this, context, handle] {
                if (m_resumed)
                    return;
                m_resumed = true;
                if (!m_fired) {
                    m_fired = true;
                    delete context; // its connections and timer with it
                }
                m_socket.abort();
                handle.resume();
            });
        }
    }

    bool await_resume() const
    {
        if (m_stop && m_stop->stopped())
            throw Failure(Failure::Kind::Dropped, QStringLiteral("The exchange was stopped"));
        return m_timedOut;
    }

private:
    QTcpSocket &m_socket;
    milliseconds m_timeout;
    ExchangeStop *m_stop;
    bool m_fired = false;   // the socket or the timer has spoken
    bool m_resumed = false; // the coroutine has been resumed, by that or by a stop
    bool m_timedOut = false;
};

class Deadline
{
public:
    explicit Deadline(milliseconds limit) : m_limit(limit) { m_clock.start(); }
    milliseconds remaining() const { return m_limit - milliseconds(m_clock.elapsed()); }
    bool passed() const { return remaining() <= 0ms; }

private:
    milliseconds m_limit;
    QElapsedTimer m_clock;
};

// Reply parsing on top of llhttp: status, completeness of head and body, and the body.
//
// Small firmware servers are sloppy in two harmless ways that llhttp refuses: head lines
// ended by a bare LF, and the same Content-Length header sent twice. Head lines are
// therefore handed to llhttp one whole line at a time, with CRLF endings and a repeated
// identical Content-Length dropped; llhttp judges everything else strictly (a conflicting
// length, control characters, a bare CR). The body goes to llhttp as it arrives.
class ReplyParser
{
public:
    // Heads are a few hundred bytes; this much is not a monitor talking.
    static constexpr qsizetype kMaxHead = 64 * 1024;

    ReplyParser()
    {
        llhttp_settings_init(&m_settings);
        m_settings.on_headers_complete = [](llhttp_t *p) { return self(p)->onHeadersComplete(); };
        m_settings.on_body = [](llhttp_t *p, const char *at, size_t len) { return self(p)->onBody(at, len); };
        m_settings.on_message_complete = [](llhttp_t *p) { return self(p)->onMessageComplete(); };
        llhttp_init(&m_parser, HTTP_RESPONSE, &m_settings);
        m_parser.data = this;
    }
    ReplyParser(const ReplyParser &) = delete;
    ReplyParser &operator=(const ReplyParser &) = delete;

    // Returns an error text, or an empty one.
    QString feed(const QByteArray &bytes)
    {
        qsizetype pos = 0;
        while (!m_headComplete && pos < bytes.size()) {
            const qsizetype lf = bytes.indexOf('\n', pos);
            const qsizetype end = lf < 0 ? bytes.size() : lf;
            m_headBytes += end - pos;
            if (m_headBytes > kMaxHead)
                return QStringLiteral("The reply's head is larger than %1 bytes").arg(kMaxHead);
            m_line.append(bytes.constData() + pos, end - pos);
            pos = end + 1;
            if (lf < 0)
                break;
            const QString err = feedHeadLine();
            if (!err.isEmpty() || m_stopped)
                return err;
        }
        return pos < bytes.size() ? execute(bytes.constData() + pos, bytes.size() - pos) : QString();
    }

    // The peer closed the connection: a body delimited by the close ends here.
    QString finish()
    {
        if (m_complete)
            return {};
        const llhttp_errno_t err = llhttp_finish(&m_parser);
        return err == HPE_OK || err == HPE_PAUSED ? QString() : error(err);
    }

    bool headComplete() const { return m_headComplete; }
    bool complete() const { return m_complete; }
    bool tooLarge() const { return m_tooLarge; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }

private:
    static ReplyParser *self(llhttp_t *p) { return static_cast<ReplyParser *>(p->data); }

    QString execute(const char *data, qsizetype size)
    {
        const llhttp_errno_t err = llhttp_execute(&m_parser, data, static_cast<size_t>(size));
        // Pausing is how the callbacks stop parsing once the reply is settled.
        m_stopped = err != HPE_OK;
        if (err == HPE_OK || err == HPE_PAUSED || m_tooLarge)
            return {};
        return error(err);
    }

    // One whole head line without its LF.
    QString feedHeadLine()
    {
        QByteArray line = std::exchange(m_line, {});
        if (line.endsWith('\r'))
            line.chop(1);
        static constexpr char kLength[] = "content-length:";
        if (line.toLower().startsWith(kLength)) {
            const QByteArray value = line.mid(qsizetype(sizeof kLength - 1)).trimmed();
            if (m_contentLength && *m_contentLength == value)
                return {}; // the same length again: nothing new for llhttp
            m_contentLength = value;
        }
        line += "\r\n";
        return execute(line.constData(), line.size());
    }

    QString error(llhttp_errno_t err) const
    {
        const char *reason = llhttp_get_error_reason(&m_parser);
        return QStringLiteral("Malformed HTTP reply: %1")
            .arg(QString::fromUtf8(reason && *reason ? reason : llhttp_errno_name(err)));
    }

    int onHeadersComplete()
    {
        const int status = llhttp_get_status_code(&m_parser);
        m_contentLength.reset();
        if (status >= 100 && status < 200)
            return 0; // informational reply; the real one follows
        m_status = status;
        m_headComplete = true;
        if (status < 200 || status > 299)
            return HPE_PAUSED; // the body of a failed reply is not read
        return 0;
    }

    int onBody(const char *at, size_t len)
    {
        if (m_body.size() + static_cast<qsizetype>(len) > DeviceLink::kMaxReplyBody) {
            m_tooLarge = true;
            return HPE_USER;
        }
        m_body.append(at, static_cast<qsizetype>(len));
        return 0;
    }

    int onMessageComplete()
    {
        if (!m_headComplete)
            return 0; // end of an informational reply
        m_complete = true;
        return HPE_PAUSED;
    }

    llhttp_t m_parser{};
    llhttp_settings_t m_settings{};
    bool m_headComplete = false;
    bool m_complete = false;
    bool m_tooLarge = false;
    bool m_stopped = false;
    int m_status = 0;
    QByteArray m_body;
    QByteArray m_line; // the head line being received
    qsizetype m_headBytes = 0;
    std::optional<QByteArray> m_contentLength; // of the head being received
};

QString limitText(milliseconds limit)
{
    return QString::number(limit.count()) + QStringLiteral(" ms");
}

bool disconnected(const QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState || socket.state() == QAbstractSocket::ClosingState;
}

// The stops of the exchanges in flight (all on the thread of the screens): each exchange has
// one, its caller's or its own, so that closing the tool can end them all.
std::vector<std::shared_ptr<ExchangeStop>> &openExchanges()
{
    static std::vector<std::shared_ptr<ExchangeStop>> stops;
    return stops;
}

class OpenExchange
{
public:
    explicit OpenExchange(std::shared_ptr<ExchangeStop> stop) : m_stop(stop.get())
    {
        openExchanges().push_back(std::move(stop));
    }
    ~OpenExchange()
    {
        auto &stops = openExchanges();
        stops.erase(std::find_if(stops.begin(), stops.end(), [&](const auto &s) { return s.get() == m_stop; }));
    }
    OpenExchange(const OpenExchange &) = delete;
    OpenExchange &operator=(const OpenExchange &) = delete;

private:
    const ExchangeStop *m_stop;
};

} // namespace

void abortOpenExchanges()
{
    // Stopping one ends it there and then, and its end takes it off the list: stop a copy.
    const auto stops = openExchanges();
    for (const auto &stop : stops)
        stop->stop();
}

QCoro::Task<QByteArray> httpPost(Endpoint endpoint, TimeLimits limits, QByteArray request,
                                 std::shared_ptr<ExchangeStop> stop)
{
    const QString where = endpoint.text();
    if (!stop)
        stop = std::make_shared<ExchangeStop>();
    if (stop->stopped())
        throw Failure(Failure::Kind::Dropped, QStringLiteral("The exchange was stopped"));
    const OpenExchange registered(stop);
    QTcpSocket socket;

    // Connect.
    {
        Deadline deadline(limits.connect);
        socket.connectToHost(endpoint.host, endpoint.port);
        while (socket.state() != QAbstractSocket::ConnectedState) {
            if (socket.state() == QAbstractSocket::UnconnectedState)
                throw Failure(socket.error() == QAbstractSocket::ConnectionRefusedError ? Failure::Kind::Refused
                                                                                        : Failure::Kind::Connect,
                              QStringLiteral("Cannot connect to %1: %2").arg(where, socket.errorString()));
            if (deadline.passed() || co_await SocketActivity(socket, deadline.remaining(), stop.get())) {
                if (socket.state() == QAbstractSocket::ConnectedState)
                    break;
                socket.abort();
                throw Failure(Failure::Kind::ConnectTimeout,
                              QStringLiteral("No connection to %1 within %2").arg(where, limitText(limits.connect)));
            }
        }
    }

    // Send.
    {
        Deadline deadline(limits.send);
        socket.write(request);
        while (socket.bytesToWrite() > 0) {
            if (disconnected(socket))
                throw Failure(
                    Failure::Kind::Dropped,
                    QStringLiteral("Connection to %1 lost while sending: %2").arg(where, socket.errorString()));
            if (deadline.passed() || co_await SocketActivity(socket, deadline.remaining(), stop.get())) {
                if (socket.bytesToWrite() == 0)
                    break;
                socket.abort();
                throw Failure(Failure::Kind::SendTimeout,
                              QStringLiteral("Request to %1 not sent within %2").arg(where, limitText(limits.send)));
            }
        }
    }

    // Receive: first the status line and headers, then the body, each with its own limit.
    ReplyParser parser;
    std::optional<Deadline> head(std::in_place, limits.head);
    std::optional<Deadline> body;
    for (;;) {
        if (socket.bytesAvailable() > 0) {
            if (const QString err = parser.feed(socket.readAll()); !err.isEmpty()) {
                socket.abort();
                throw Failure(Failure::Kind::Protocol, err);
            }
        }
        if (parser.headComplete() && (parser.status() < 200 || parser.status() > 299)) {
            socket.abort();
            throw Failure(Failure::Kind::Status,
                          QStringLiteral("The monitor answered with HTTP status %1").arg(parser.status()));
        }
        if (parser.tooLarge()) {
            socket.abort();
            throw Failure(
                Failure::Kind::Protocol,
                QStringLiteral("Reply from %1 is larger than %2 bytes").arg(where).arg(DeviceLink::kMaxReplyBody));
        }
        if (parser.complete())
            break;
        if (socket.bytesAvailable() > 0)
            continue;
        if (disconnected(socket)) {
            // A body delimited by the close ends here; anything else is cut short.
            if (parser.finish().isEmpty() && parser.complete())
                break;
            throw Failure(Failure::Kind::Dropped,
                          QStringLiteral("%1 closed the connection before the reply was complete").arg(where));
        }
        if (parser.headComplete() && !body)
            body.emplace(limits.body);
        const Deadline &deadline = body ? *body : *head;
        if (deadline.passed() || co_await SocketActivity(socket, deadline.remaining(), stop.get())) {
            if (socket.bytesAvailable() > 0 || disconnected(socket))
                continue; // settle what arrived together with the deadline first
            socket.abort();
            if (body)
                throw Failure(
                    Failure::Kind::BodyTimeout,
                    QStringLiteral("Reply body from %1 not complete within %2").arg(where, limitText(limits.body)));
            throw Failure(Failure::Kind::HeadTimeout,
                          QStringLiteral("No reply from %1 within %2").arg(where, limitText(limits.head)));
        }
    }
    socket.abort();
    co_return parser.body();
}

void ExchangeStop::stop()
{
    m_stopped = true;
    // One at a time: waking an exchange ends it, and its end may forget other keys.
    while (!m_wakers.empty()) {
        auto node = m_wakers.extract(m_wakers.begin());
        node.mapped()();
    }
}

DeviceLink::DeviceLink(Endpoint endpoint, TimeLimits limits, std::optional<LinkSecret> secret, QString secretProblem)
    : m_endpoint(std::move(endpoint)), m_limits(limits), m_secret(secret), m_secretProblem(std::move(secretProblem))
{
    if (!m_secret && m_secretProblem.isEmpty())
        m_secretProblem = QStringLiteral("No link key is configured");
}

DeviceLink DeviceLink::with(TimeLimits limits, std::shared_ptr<ExchangeStop> stop) const
{
    DeviceLink copy = *this;
    copy.m_limits = limits;
    copy.m_stop = std::move(stop);
    return copy;
}

QByteArray DeviceLink::requestBytes(const QByteArray &body) const
{
    // Six headers with lower-case names and nothing else; user-agent and accept-encoding
    // are present and empty, as the firmware's parser expects.
    QByteArray host = m_endpoint.host.toUtf8();
    if (m_endpoint.port != 80)
        host += ':' + QByteArray::number(m_endpoint.port);
    QByteArray head;
    head.reserve(256);
    head += "POST ";
    head += kPath;
    head += " HTTP/1.1\r\n";
    head += "host: " + host + "\r\n";
    head += "user-agent: \r\n";
    head += "accept-encoding: \r\n";
    head += "accept: */*\r\n";
    head += "content-type: application/x-www-form-urlencoded\r\n";
    head += "content-length: " + QByteArray::number(body.size()) + "\r\n";
    head += "\r\n";
    return head + body;
}

QCoro::Task<QString> DeviceLink::_client(QString text) const
{
    // Printed before anything can fail, so that every exchange the user starts leaves it.
    printLine(QStringLiteral("Endpoint: ") + m_endpoint.text());
    if (!m_secret)
        throw Failure(Failure::Kind::Deployment, m_secretProblem);
    const LinkSecret secret = *m_secret;
    const QByteArray request = requestBytes(encryptBody(text, secret));
    const QByteArray reply = co_await httpPost(m_endpoint, m_limits, request, m_stop);
    co_return decryptBody(reply, secret);
}
