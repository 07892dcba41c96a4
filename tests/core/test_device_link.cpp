/*
 * Runs single encrypted exchanges of a DeviceLink against servers on loopback and checks what goes
 * out, what comes back and how a failure is reported. A test usually scripts a ScriptedServer with
 * a responder, builds a link to its endpoint, drives _client through awaitTask and compares the
 * decrypted text or the Failure kind. RawListener stands in where the kernel alone has to hold the
 * peer's side. Client and server share one thread, so a responder runs only while the test lets
 * events be processed. The last groups of tests end exchanges from outside, by abort or by a
 * shared stop, and check the result before any event loop runs again.
 */
#include "net/device_link.h"
#include "test_support.h"

#include <QTest>
#include <QTimer>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A loopback listener that never accepts. Connections still complete into its queue and
// their data fills the kernel's buffers, which shows the send limit. With `fill`, the
// queue is full, so a further SYN is dropped and a connection attempt hangs: the only way
// to see the connect limit without a real network.
struct RawListener {
    // -1 means no descriptor; for filler it tells the destructor that there is nothing to close.
    int listener = -1;
    int filler = -1;
    // Host byte order, so it can go straight into an Endpoint.
    quint16 port = 0;

    explicit RawListener(bool fill)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port stays 0 and the kernel picks a free port in bind.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, fill ? 0 : 8);
        // getsockname writes the port really chosen back into addr. Both `port` and the filler's
        // connect below depend on that, so it has to come after bind.
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        if (fill) {
            // With a backlog of 0 Linux still queues one completed connection. This blocking
            // connect takes that place, and it returns without an accept because the kernel
            // finishes the handshake itself.
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        }
    }
    // The object owns both descriptors. The tests build it in place with optional::emplace rather
    // than copying it, so each is closed once.
    ~RawListener()
    {
        if (filler >= 0)
            ::close(filler);
        ::close(listener);
    }
};

// Finds a port that refuses connections: port 0 makes the system choose a free one, its number is
// read while the server still listens, and the listener goes when the function returns.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort(); // closed again when s goes
}

// Runs the task to its end and turns a thrown Failure into its kind. Kind(-1) stands for a task
// that ended without a Failure; exceptions of other types pass through.
Failure::Kind failureOf(QCoro::Task<QString> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Failure &f) {
        return f.kind();
    }
    return Failure::Kind(-1);
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills a table, and the slot of the
// same name without that ending runs once for each row, reading its columns with QFETCH.
class TestDeviceLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestIsExactlyTheHeadAndTheEncryptedBody()
    {
        ScriptedServer server(ScriptedServer::encrypted(QStringLiteral("{\"resp\":{}}")));
        const DeviceLink link = testLink(server.endpoint());
        // 67 bytes of ASCII. Padded with zeros to whole 16-byte blocks that makes 80, which is
        // where the 80 in the head and in the checks below comes from. A change to this text can
        // change those numbers.
        const QString command =
            QStringLiteral("{\"key\": \"00112233445566778899aabbccddeeff\", \"set\": {\"autotest\": 1}}");
        QCOMPARE(awaitTask(link._client(command)), QStringLiteral("{\"resp\":{}}"));

        QCOMPARE(server.requests().size(), 1);
        const QByteArray request = server.requests().front();
        const QByteArray body = bodyOf(request);
        // Compared byte for byte, so header order, lower-case names and the two headers with empty
        // values are all fixed here. Only the port varies from run to run.
        const QByteArray expectedHead = "POST /chochichaestli HTTP/1.1\r\n"
                                        "host: 127.0.0.1:" +
                                        QByteArray::number(server.port()) +
                                        "\r\n"
                                        "user-agent: \r\n"
                                        "accept-encoding: \r\n"
                                        "accept: */*\r\n"
                                        "content-type: application/x-www-form-urlencoded\r\n"
                                        "content-length: 80\r\n"
                                        "\r\n";
        // Cutting the body off the end leaves the head with its closing blank line, so an extra
        // byte between the two would show as well.
        QCOMPARE(request.left(request.size() - body.size()), expectedHead);
        QCOMPARE(body.size(), 80);
        // The decrypted text still carries its padding: 67 bytes of command followed by 13 zero
        // bytes.
        QCOMPARE(opensslDecrypt(body, testSecret()), command.toUtf8() + QByteArray(80 - command.size(), '\0'));
    }

    // Port 80 is left out of the host header, while the loopback tests with another port expect it
    // after a colon.
    void theRealEndpointHasNoPortInHost()
    {
        // Only the request bytes are built here; nothing connects to that address.
        const DeviceLink link(Endpoint{QStringLiteral("192.168.10.1"), 80}, TimeLimits{}, testSecret());
        // The body passed in is taken as already encrypted and is appended unchanged, so 16 plain
        // characters give a content-length of 16.
        const QByteArray bytes = link.requestBytes("0123456789abcdef");
        QVERIFY(bytes.startsWith("POST /chochichaestli HTTP/1.1\r\nhost: 192.168.10.1\r\n"));
        QVERIFY(bytes.endsWith("content-length: 16\r\n\r\n0123456789abcdef"));
    }

    void endpointLineIsOutBeforeTheRequestLeaves()
    {
        // Declared before the server because the responder reads it by reference; locals are
        // destroyed in reverse order, so the capture outlives the server.
        StdoutCapture out;
        QString seenByServer;
        ScriptedServer server([&](QTcpSocket *socket, const QByteArray &request) {
            // Taken at the moment the request arrives. Comparing the whole text later shows that
            // the endpoint line was already out and that nothing else had been printed.
            seenByServer = out.text();
            // encrypted() returns a responder, which is called here at once to send the usual
            // reply after the snapshot.
            ScriptedServer::encrypted(QStringLiteral("{}"))(socket, request);
        });
        awaitTask(testLink(server.endpoint())._client(QStringLiteral("{}")));
        QCOMPARE(seenByServer, QStringLiteral("Endpoint: 127.0.0.1:%1\n").arg(server.port()));
        // Printed also when the exchange then fails.
        failureOf(testLink({QStringLiteral("127.0.0.1"), closedPort()})._client(QStringLiteral("{}")));
        // One line from the successful exchange and one from the refused one.
        QCOMPARE(out.text().count(QStringLiteral("Endpoint: ")), 2);
    }

    void replyFramings_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("chunked");
        // %1 is replaced with the body's length in the test, since that is known only after
        // encryption. Rows without %1 pass through the replacement unchanged.
        QTest::newRow("content-length") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: %1\r\n\r\n") << false;
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n") << true;
        QTest::newRow("ended by close") << QByteArray("HTTP/1.1 200 OK\r\nconnection: close\r\n\r\n") << false;
        QTest::newRow("after 100 continue")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\ncontent-length: %1\r\n\r\n") << false;
    }
    void replyFramings()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, chunked);
        // The accented letter takes two bytes in UTF-8, so the test also fails if the text is
        // decoded byte by byte.
        const QString text = QStringLiteral("{\"resp\":{\"dudid\":\"\u00e9\"}}");
        const QByteArray body = encryptBody(text, testSecret());
        ScriptedServer server([&](QTcpSocket *socket, const QByteArray &) {
            // replace() changes its object in place, so it works on a copy and the fetched column
            // stays as it was.
            socket->write(QByteArray(head).replace("%1", QByteArray::number(body.size())));
            if (chunked) {
                // Two chunks split inside a cipher block, then the last chunk.
                socket->write("5\r\n" + body.left(5) + "\r\n");
                // Chunk sizes are hexadecimal: for a 32-byte body the first chunk has 5 bytes and
                // this one 27, written as 1b. The zero-length chunk ends the body.
                socket->write(QByteArray::number(body.size() - 5, 16) + "\r\n" + body.mid(5) + "\r\n0\r\n\r\n");
            } else {
                socket->write(body);
            }
            // Qt sends what is still buffered before it closes. In the row without a length or
            // chunks, this close is what marks the end of the body.
            socket->disconnectFromHost();
        });
        QCOMPARE(awaitTask(testLink(server.endpoint())._client(QStringLiteral("{}"))), text);
    }

    void failures_data()
    {
        // The text selects a branch in failures(). A new row needs a branch there, or it runs
        // against the server's default responder.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("kind");
        QTest::newRow("refused") << "refused" << int(Failure::Kind::Refused);
        QTest::newRow("connect limit") << "connect" << int(Failure::Kind::ConnectTimeout);
        QTest::newRow("send limit") << "send" << int(Failure::Kind::SendTimeout);
        QTest::newRow("head limit") << "head" << int(Failure::Kind::HeadTimeout);
        QTest::newRow("head limit with partial head") << "partial-head" << int(Failure::Kind::HeadTimeout);
        QTest::newRow("body limit") << "body" << int(Failure::Kind::BodyTimeout);
        // The two status rows use their text as the status code too, through toInt(). For 302 this
        // means that a redirect is reported as a failure and not followed.
        QTest::newRow("status 500") << "500" << int(Failure::Kind::Status);
        QTest::newRow("status 302") << "302" << int(Failure::Kind::Status);
        // One byte more than a 16-byte block, so it cannot be a whole number of cipher blocks.
        QTest::newRow("body of 17 bytes") << "17" << int(Failure::Kind::Decrypt);
        QTest::newRow("closed before the body is complete") << "short" << int(Failure::Kind::Dropped);
        QTest::newRow("closed without answer") << "close" << int(Failure::Kind::Dropped);
        QTest::newRow("not HTTP") << "garbage" << int(Failure::Kind::Protocol);
        QTest::newRow("oversized body") << "huge" << int(Failure::Kind::Protocol);
    }
    void failures()
    {
        QFETCH(QString, situation);
        QFETCH(int, kind);
        // Pushing 8 MiB through loopback in this one thread is slow on a loaded machine; that
        // row is about the size cap, not about time.
        const auto limit = (situation == QLatin1String("huge") ? 4000ms : 400ms) * kSlowdown;
        // Filled only by the rows that need a raw peer. It lives to the end of the test, so the
        // port stays occupied during the exchange.
        std::optional<RawListener> raw;
        ScriptedServer server;
        // Points at the scripted server unless a branch below replaces the port.
        Endpoint endpoint = server.endpoint();
        QString command = QStringLiteral("{}");
        const QByteArray good = encryptBody(QStringLiteral("{}"), testSecret());

        if (situation == QLatin1String("refused")) {
            endpoint.port = closedPort();
        } else if (situation == QLatin1String("connect")) {
            // The full queue leaves the SYN unanswered, so the connect phase is the one that runs
            // out.
            raw.emplace(true);
            endpoint.port = raw->port;
        } else if (situation == QLatin1String("send")) {
            // The peer never reads, so a large enough request fills the socket buffers.
            command = QString(64 * 1024 * 1024, u'x');
            // Here the queue has room: the connection completes, and the 64 MiB request then
            // sticks once the kernel's buffers are full.
            raw.emplace(false);
            endpoint.port = raw->port;
        } else if (situation == QLatin1String("head")) {
            server.setResponder(ScriptedServer::stall());
        } else if (situation == QLatin1String("partial-head")) {
            // Stops in the middle of a header name. A head that has begun but not ended still
            // counts against the head limit.
            server.setResponder([](QTcpSocket *s, const QByteArray &) { s->write("HTTP/1.1 200 OK\r\ncontent-le"); });
        } else if (situation == QLatin1String("body")) {
            // The head promises the full body, three bytes arrive and the connection stays open,
            // so only the body limit can end the wait.
            server.setResponder(
                [good](QTcpSocket *s, const QByteArray &) { s->write(httpHead(200, good.size()) + good.left(3)); });
        } else if (situation == QLatin1String("500") || situation == QLatin1String("302")) {
            // A valid encrypted body does not rescue a failed status.
            server.setResponder(ScriptedServer::reply(situation.toInt(), good));
        } else if (situation == QLatin1String("17")) {
            server.setResponder(ScriptedServer::reply(200, QByteArray(17, 'x')));
        } else if (situation == QLatin1String("short")) {
            // The same bytes as in the body row, but followed by a close. That alone turns the
            // result from BodyTimeout into Dropped.
            server.setResponder([good](QTcpSocket *s, const QByteArray &) {
                s->write(httpHead(200, good.size()) + good.left(3));
                s->disconnectFromHost();
            });
        } else if (situation == QLatin1String("close")) {
            server.setResponder([](QTcpSocket *s, const QByteArray &) { s->disconnectFromHost(); });
        } else if (situation == QLatin1String("garbage")) {
            // The blank line completes something shaped like a head, so the failure comes from its
            // content and not from waiting for more.
            server.setResponder([](QTcpSocket *s, const QByteArray &) { s->write("SSH-2.0-OpenSSH\r\n\r\n"); });
        } else if (situation == QLatin1String("huge")) {
            // Announces 64 MiB but sends just 16 bytes more than the cap, so the link has to give
            // up without the rest of the body.
            server.setResponder([](QTcpSocket *s, const QByteArray &) {
                s->write(httpHead(200, 64 * 1024 * 1024));
                s->write(QByteArray(DeviceLink::kMaxReplyBody + 16, 'x'));
            });
        }

        const DeviceLink link(endpoint, TimeLimits{limit, limit, limit, limit}, testSecret());
        // Building the request (64 MiB for the send limit) takes its time before any phase
        // starts; the bound below allows for it as this machine measures it now.
        QElapsedTimer preparation;
        preparation.start();
        (void)link.requestBytes(encryptBody(command, testSecret()));
        // Used twice in the bound below. With kSlowdown at 1, a 400 ms row may take 3 * 400 + 1500
        // = 2700 ms plus twice this time.
        const qint64 preparationMs = preparation.elapsed();
        StdoutCapture quiet;
        QElapsedTimer clock;
        clock.start();
        try {
            awaitTask(link._client(command));
            QFAIL("the exchange should fail");
        } catch (const Failure &f) {
            QCOMPARE(int(f.kind()), kind);
            QVERIFY(!f.description().isEmpty());
        }
        // Every failure comes within its phase limit (plus scheduling slack), never later.
        QVERIFY2(clock.elapsed() < 3 * limit.count() + 2 * preparationMs + 1500 * kSlowdown,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void limitsArePerPhase()
    {
        // Head and body each take most of their own limit; the exchange still succeeds.
        const QByteArray body = encryptBody(QStringLiteral("{\"ok\":1}"), testSecret());
        // Must stay below the 350 ms limit, while two pauses together exceed it: 250 + 250 = 500.
        // A single limit for the whole exchange would therefore fail here.
        const auto pause = 250ms * kSlowdown;
        ScriptedServer server([body, pause](QTcpSocket *s, const QByteArray &) {
            // The socket is the timer's context object, so the callback is dropped if the socket
            // goes first.
            QTimer::singleShot(pause, s, [s, body, pause] {
                // The first body byte travels with the head, so the second pause falls within the
                // body phase.
                s->write(httpHead(200, body.size()) + body.left(1));
                QTimer::singleShot(pause, s, [s, body] {
                    s->write(body.mid(1));
                    s->disconnectFromHost();
                });
            });
        });
        StdoutCapture quiet;
        QCOMPARE(awaitTask(testLink(server.endpoint(), 350ms * kSlowdown)._client(QStringLiteral("{}"))),
                 QStringLiteral("{\"ok\":1}"));
    }

    void missingKeyFailsClearlyWithoutSending()
    {
        ScriptedServer server(ScriptedServer::encrypted(QStringLiteral("{}")));
        // No secret is given, only the text explaining why. That text has to come back word for
        // word as the failure's description.
        const DeviceLink link(server.endpoint(), TimeLimits{}, std::nullopt, QStringLiteral("\"linkKey\" is missing"));
        StdoutCapture out;
        try {
            awaitTask(link._client(QStringLiteral("{}")));
            QFAIL("should fail");
        } catch (const Failure &f) {
            QCOMPARE(f.kind(), Failure::Kind::Deployment);
            QCOMPARE(f.description(), QStringLiteral("\"linkKey\" is missing"));
        }
        // The server is running and would have answered, so an empty list shows that no request
        // reached it.
        QVERIFY(server.requests().isEmpty());
        // The user still sees where the exchange was going.
        QCOMPARE(out.text(), QStringLiteral("Endpoint: %1\n").arg(server.endpoint().text()));
    }

    // Closing the tool ends what is in flight there and then, without an event loop: the
    // exchange fails as if dropped and its coroutine finishes (nothing is left suspended).
    void abortingEndsAnExchangeAtOnce_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("connecting") << "connect";
        QTest::newRow("waiting for the head") << "head";
        QTest::newRow("in the body") << "body";
    }
    void abortingEndsAnExchangeAtOnce()
    {
        QFETCH(QString, phase);
        std::optional<RawListener> raw;
        ScriptedServer server;
        Endpoint endpoint = server.endpoint();
        const QByteArray good = encryptBody(QStringLiteral("{}"), testSecret());
        if (phase == QLatin1String("connect")) {
            raw.emplace(true);
            endpoint.port = raw->port;
        } else if (phase == QLatin1String("head")) {
            server.setResponder(ScriptedServer::stall());
        } else {
            server.setResponder(
                [good](QTcpSocket *s, const QByteArray &) { s->write(httpHead(200, good.size()) + good.left(3)); });
        }
        // Far longer than the waits below, so a time limit cannot be what ends the exchange.
        const DeviceLink link = testLink(endpoint, 10s);
        StdoutCapture quiet;
        bool done = false;
        std::optional<Failure::Kind> failure;
        // The coroutine uses its captures through the lambda object, so `run` has to stay alive
        // until the coroutine has finished; a temporary lambda would leave them dangling.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await link._client(QStringLiteral("{}"));
            } catch (const Failure &f) {
                failure = f.kind();
            }
            // Reached after success and after a Failure alike, so it shows that the coroutine ran
            // to its end.
            done = true;
        };
        // A QCoro task starts running when it is called, so the exchange is under way before the
        // waits below.
        auto running = run();
        // While connecting, the scripted server gets no request to wait for, so a fixed wait has
        // to do.
        if (phase == QLatin1String("connect"))
            QTest::qWait(100);
        else
            QTRY_VERIFY(!server.requests().isEmpty());
        QTest::qWait(50); // the reply's first bytes, where there are any, are in
        QVERIFY(!done);

        // No events are processed between this call and the checks, so the coroutine must be
        // resumed from inside it.
        abortOpenExchanges();
        QVERIFY(done);
        QVERIFY(failure.has_value());
        abortOpenExchanges(); // nothing left: a second call does nothing
    }

    // A stop ends a waiting exchange before stop() returns, with no event loop after it,
    // in whichever phase it waits; an exchange begun after the stop never connects.
    void stopEndsWaitingExchangesAtOnce_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("connecting") << "connect";
        QTest::newRow("waiting for the reply") << "head";
    }
    void stopEndsWaitingExchangesAtOnce()
    {
        QFETCH(QString, phase);
        std::optional<RawListener> raw;
        ScriptedServer server(ScriptedServer::stall());
        Endpoint endpoint = server.endpoint();
        if (phase == QLatin1String("connect")) {
            raw.emplace(true);
            endpoint.port = raw->port;
        }
        // Shared between the test and the link, so stopping it here reaches the exchanges of that
        // link.
        auto stop = std::make_shared<ExchangeStop>();
        const DeviceLink link = DeviceLink(endpoint, TimeLimits{}, testSecret()).with(TimeLimits{}, stop);
        struct Outcome {
            bool done = false;
            std::optional<Failure::Kind> kind;
        };
        // The coroutine keeps references to its arguments, not copies, so the link and the Outcome
        // must outlive the exchange. With no captures, the lambda itself need not.
        const auto exchange = [](const DeviceLink &link, Outcome &out) -> QCoro::Task<> {
            try {
                co_await link._client(QStringLiteral("{}"));
            } catch (const Failure &f) {
                out.kind = f.kind();
            }
            out.done = true;
        };
        StdoutCapture quiet;
        Outcome first;
        // The returned task is dropped on purpose: a QCoro coroutine goes on without it and
        // reports through `first`.
        exchange(link, first);
        if (phase == QLatin1String("head"))
            QTRY_COMPARE(server.requests().size(), 1);
        QTest::qWait(100);
        QVERIFY(!first.done);
        stop->stop();
        QVERIFY(first.done);
        QCOMPARE(first.kind, std::optional(Failure::Kind::Dropped));

        Outcome second;
        // Runs to its end within this call, since the stop has already happened; the next line
        // checks that without processing events.
        exchange(link, second);
        QVERIFY(second.done);
        QCOMPARE(second.kind, std::optional(Failure::Kind::Dropped));
        // Leaves time for a stray connection to show up before the requests are counted.
        QTest::qWait(100);
        // In the head row the single request belongs to the first exchange. In the connect row the
        // link pointed at the raw listener, so none is expected here.
        QCOMPARE(server.requests().size(), phase == QLatin1String("head") ? 1 : 0);
    }

    void concurrentExchangesUseTheirOwnConnections()
    {
        int connections = 0;
        ScriptedServer server([&](QTcpSocket *s, const QByteArray &request) {
            ++connections;
            // The decrypted command tells the two requests apart, whatever order they arrive in.
            const QString command = decryptBody(bodyOf(request), testSecret());
            // Answer the first one last.
            QTimer::singleShot(command == QLatin1String("one") ? 150 : 10, s,
                               [s, command] { ScriptedServer::encrypted(command + QStringLiteral("!"))(s, {}); });
        });
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        // Both exchanges start here, before either is awaited, so they overlap.
        auto a = link._client(QStringLiteral("one"));
        auto b = link._client(QStringLiteral("two"));
        // "two" is answered after 10 ms and "one" after 150 ms. A reply handed to the wrong
        // exchange would show up as swapped texts.
        QCOMPARE(awaitTask(std::move(b)), QStringLiteral("two!"));
        QCOMPARE(awaitTask(std::move(a)), QStringLiteral("one!"));
        QCOMPARE(connections, 2);
    }
};

// Provides a main with a QCoreApplication but no GUI; the sockets and timers need its event
// handling.
QTEST_GUILESS_MAIN(TestDeviceLink)
#include "test_device_link.moc"
