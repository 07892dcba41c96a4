#pragma once

#include "net/device_link.h"
#include "net/link_crypto.h"
#include "util/json.h"
#include "await_task.h"
#include "slowdown.h"
#include "stdout_capture.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>

// A fixed link key and IV for in-process tests (the bytes 0x00..0x0f and 0x10..0x1f).
LinkSecret testSecret();
QString hex(const std::array<unsigned char, 16> &bytes);

// Decrypts with the openssl command-line tool: a path that shares no code with ours.
QByteArray opensslDecrypt(const QByteArray &body, const LinkSecret &secret);
// Encrypts raw bytes, NUL-padded as the link pads, for plaintexts that are not valid UTF-8
// and so cannot pass through encryptBody.
QByteArray opensslEncrypt(QByteArray plain, const LinkSecret &secret);

Json parseJson(const char *text);

// A loopback HTTP peer that records every request and answers as a test scripts it.
class ScriptedServer : public QObject
{
public:
    using Responder = std::function<void(QTcpSocket *socket, const QByteArray &request)>;

    explicit ScriptedServer(Responder responder = {});
    quint16 port() const { return m_server.serverPort(); }
    Endpoint endpoint() const { return {QStringLiteral("127.0.0.1"), port()}; }
    void setResponder(Responder responder) { m_responder = std::move(responder); }

    const QList<QByteArray> &requests() const { return m_requests; }
    // Decrypted command texts of the requests, in order.
    QStringList commands(const LinkSecret &secret) const;

    // Common answers.
    static Responder reply(int status, QByteArray body);
    static Responder encrypted(const QString &text, const LinkSecret &secret = testSecret());
    static Responder stall();

private:
    QTcpServer m_server;
    Responder m_responder;
    QList<QByteArray> m_requests;
};

QByteArray httpHead(int status, qsizetype contentLength);
QByteArray bodyOf(const QByteArray &request);

// A link to a loopback endpoint with short limits.
DeviceLink testLink(const Endpoint &endpoint, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));



// Compares two JSON values by their compact text, so member order counts.
#define COMPARE_JSON(actual, expected)                                                                                \
    QCOMPARE(QString::fromStdString(json::compact(actual)), QString::fromStdString(json::compact(expected)))

