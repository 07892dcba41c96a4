/*
 * Gives the tests a fixed secret, encryption by the openssl tool and a loopback HTTP server. The
 * server gathers a request until its declared body is complete, records it, then hands it to the
 * responder, which writes the answer. The recorded requests can later be decrypted with the secret
 * the client used.
 */
#include "test_support.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

LinkSecret testSecret()
{
    LinkSecret s;
    for (int i = 0; i < 16; ++i) {
        s.key[size_t(i)] = static_cast<unsigned char>(i);
        s.iv[size_t(i)] = static_cast<unsigned char>(0x10 + i);
    }
    return s;
}

QString hex(const std::array<unsigned char, 16> &bytes)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), 16).toHex());
}

namespace {

QByteArray openssl(const QStringList &direction, const QByteArray &input, const LinkSecret &secret)
{
    QProcess p;
    // With -nopad the tool neither adds nor strips padding: decrypted text keeps its trailing
    // NULs, and input to encrypt must already fill whole 16-byte blocks.
    p.start(QStringLiteral("openssl"),
            QStringList{QStringLiteral("enc")} + direction +
                QStringList{QStringLiteral("-aes-128-cbc"), QStringLiteral("-nopad"), QStringLiteral("-K"),
                            hex(secret.key), QStringLiteral("-iv"), hex(secret.iv)});
    if (!p.waitForStarted())
        qFatal("openssl is not available");
    p.write(input);
    // Signals end of input; without it openssl would wait for more and not finish.
    p.closeWriteChannel();
    p.waitForFinished();
    return p.readAllStandardOutput();
}

} // namespace

QByteArray opensslDecrypt(const QByteArray &body, const LinkSecret &secret)
{
    return openssl({QStringLiteral("-d")}, body, secret);
}

QByteArray opensslEncrypt(QByteArray plain, const LinkSecret &secret)
{
    // At least one NUL is added: 5 bytes get 11, and 16 bytes get a whole block of 16.
    plain.append(QByteArray(16 - plain.size() % 16, '\0'));
    return openssl({}, plain, secret);
}

Json parseJson(const char *text)
{
    return Json::parse(text);
}

ScriptedServer::ScriptedServer(Responder responder) : m_responder(std::move(responder))
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot listen on loopback");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Shared with the readyRead handler, since one request may arrive over several
            // signals.
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (*answered || end < 0)
                    return;
                qsizetype length = 0;
                // A request without this header keeps length 0 and is complete at the blank line.
                // The name and its colon take 15 characters, and trimming drops the carriage
                // return.
                for (const QByteArray &line : buffer->left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (buffer->size() < end + 4 + length)
                    return;
                *answered = true;
                // Recorded before the responder runs, so an unanswered request is still listed.
                m_requests.append(*buffer);
                if (m_responder)
                    m_responder(socket, *buffer);
            });
        }
    });
}

QStringList ScriptedServer::commands(const LinkSecret &secret) const
{
    QStringList out;
    for (const QByteArray &r : m_requests)
        out << decryptBody(bodyOf(r), secret);
    return out;
}

QByteArray httpHead(int status, qsizetype contentLength)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\ncontent-length: " + QByteArray::number(contentLength)
           + "\r\n\r\n";
}

QByteArray bodyOf(const QByteArray &request)
{
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

ScriptedServer::Responder ScriptedServer::reply(int status, QByteArray body)
{
    return [status, body](QTcpSocket *socket, const QByteArray &) {
        socket->write(httpHead(status, body.size()) + body);
        socket->disconnectFromHost();
    };
}

ScriptedServer::Responder ScriptedServer::encrypted(const QString &text, const LinkSecret &secret)
{
    return reply(200, encryptBody(text, secret));
}

// Neither writes nor closes, so the client has to end the wait by its own time limit.
ScriptedServer::Responder ScriptedServer::stall()
{
    return [](QTcpSocket *, const QByteArray &) {};
}

DeviceLink testLink(const Endpoint &endpoint, std::chrono::milliseconds limit)
{
    return DeviceLink(endpoint, TimeLimits{limit, limit, limit, limit}, testSecret());
}

