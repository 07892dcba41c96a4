/*
 * Plays a monitor over HTTP: it takes an encrypted command in a POST body, answers it from
 * in-memory state and closes the connection. Bytes from a socket go through a RequestReader until
 * one request is complete, then through decryption, answer() and the fault choice to an encrypted
 * reply. Identity, self-test countdown, last timestamp and command counts belong to the server, so
 * they carry over from one connection to the next. answer() changes that state before a fault is
 * chosen, so a command whose reply is spoilt has still taken effect.
 */
#include "sim_server.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <llhttp.h>

namespace {

// Throws on malformed text, which suits the built-in literals below; answer() uses the
// non-throwing form for text that arrives from a client.
Json parse(const char *text)
{
    return Json::parse(text);
}

// Reads one HTTP request from a connection and hands it over once complete.
struct RequestReader {
    // The parser keeps a pointer to this object in its data field, so a reader must stay at one
    // address: copying it would leave the copy's callbacks filling the original.
    llhttp_t parser{};
    llhttp_settings_t settings{};
    QByteArray url;
    QByteArray body;
    bool complete = false;

    RequestReader()
    {
        llhttp_settings_init(&settings);
        // llhttp may deliver the URL or the body in several pieces when the request is split
        // across reads, so both callbacks append.
        settings.on_url = [](llhttp_t *p, const char *at, size_t n) {
            static_cast<RequestReader *>(p->data)->url.append(at, static_cast<qsizetype>(n));
            return 0;
        };
        settings.on_body = [](llhttp_t *p, const char *at, size_t n) {
            auto *self = static_cast<RequestReader *>(p->data);
            // Tested before the append, so the body can pass 1 MiB by one piece; the piece after
            // that stops the parser with an error, which onConnection() answers with 400.
            if (self->body.size() > 1024 * 1024)
                return int(HPE_USER);
            self->body.append(at, static_cast<qsizetype>(n));
            return 0;
        };
        settings.on_message_complete = [](llhttp_t *p) {
            static_cast<RequestReader *>(p->data)->complete = true;
            // Pausing stops the parser at the end of the first message, so bytes behind it are not
            // taken for a second request. onConnection() therefore counts HPE_PAUSED as success.
            return int(HPE_PAUSED);
        };
        llhttp_init(&parser, HTTP_REQUEST, &settings);
        // Set after llhttp_init, which clears the whole parser, this pointer included.
        parser.data = this;
    }
};

// The content length is taken from the body given here, so even the BadLength fault is well-formed
// HTTP; only its payload is wrong.
QByteArray httpReply(int status, const char *reason, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "content-type: application/octet-stream\r\n";
    out += "content-length: " + QByteArray::number(body.size()) + "\r\n";
    out += "connection: close\r\n\r\n";
    return out + body;
}

} // namespace

// The top-level names are the ones a "get" can look up; any other name is answered with null.
Json defaultSimIdentity()
{
    return parse(R"({
  "dudid": "SIM00A1B2C3D4E5F6",
  "dsn": "MR410-2026-000123",
  "dmodel": "MR-410",
  "dmac": "a1b2c3d4e5f6",
  "dethmac": "a1b2c3d4e5f7",
  "dfwv": "2.2.2",
  "slife": [{"life": 87, "type": "pms5003"}, {"life": 64.5, "type": "sgp40"}, {"life": 99, "type": "scd30"}],
  "dconfig": {
    "dwifi": {
      "networks": [{"ssid": "Office", "security": "wpa2_psk", "hidden_ssid": false}],
      "static": null,
      "passwords": {"Office": {"plaintext": "correct horse"}}
    },
    "dethernet": {"static": null},
    "dbroker_uri": "",
    "dbroker_port": 1883,
    "dbroker_ssl": false,
    "dbroker_freq_sec": 60,
    "dname": "",
    "dmodbus": 0,
    "dmodbus_rate": 9600,
    "dmodbus_parity": 2,
    "daqi_std": "us",
    "dpm25_aqi_enabled": true,
    "dtvoc_aqi_enabled": true,
    "dco2_aqi_enabled": true,
    "dco_aqi_enabled": true,
    "dhcho_aqi_enabled": true,
    "dstandby": false,
    "preferred_connection": 0,
    "dauto_reboot_primary_mqtt": true,
    "bacnet": {"dbacnet_id": 0, "dbacnet_port": 47808},
    "dmqtt2nd": {"tls_enable": false, "tls_server_certificate": "", "username": "", "password": "",
                 "format": 1, "topic_data": "", "topic_info": ""}
  }
})");
}

Json defaultSimDiagnosticResult()
{
    return parse(R"({
  "ntp": {"c": 0, "h": "pool.ntp.org", "p": 123},
  "wifi": {"dns": "1.1.1.1", "dns1": "1.1.1.1", "dns2": "8.8.8.8", "gtw": "10.0.0.1", "ip": "10.0.0.23",
           "mac": "A1:B2:C3:D4:E5:F6", "mask": "255.255.255.0", "ssid": "Office", "pwd": "correct horse",
           "mqtt0": {"c": 0, "h": "mqtt.example.invalid", "p": 8883},
           "mqtt1": {"c": -1, "h": null, "p": null},
           "api": {"c": 0, "h": "api.example.invalid", "p": 443},
           "dl": {"c": 0, "h": "dl.example.invalid", "p": 443}},
  "eth": {"dns1": null, "dns2": null, "gtw": null, "ip": null, "mac": "A1:B2:C3:D4:E5:F7", "mask": null,
          "mqtt0": {"c": 7}, "mqtt1": {"c": 7}, "api": {"c": 7}, "dl": {"c": 7}}
})");
}

// XOR with a non-zero constant changes every byte, whatever its value (0x0f in the key becomes
// 0xaa), and applying the function twice gives the first secret back.
LinkSecret otherDeploymentSecret(const LinkSecret &secret)
{
    LinkSecret other = secret;
    for (unsigned char &b : other.key)
        b ^= 0xa5;
    for (unsigned char &b : other.iv)
        b ^= 0x5a;
    return other;
}

// Names match exactly, case included: "Stall" gives nullopt.
std::optional<SimFault> parseSimFault(const QString &name)
{
    if (name == QLatin1String("refuse")) return SimFault::Refuse;
    if (name == QLatin1String("stall")) return SimFault::Stall;
    if (name == QLatin1String("status500")) return SimFault::Status500;
    if (name == QLatin1String("badlength")) return SimFault::BadLength;
    if (name == QLatin1String("garbage")) return SimFault::Garbage;
    return std::nullopt;
}

SimServer::SimServer(SimOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.logPath.isEmpty()) {
        m_log = std::make_unique<QFile>(m_options.logPath);
        // A log that cannot be opened costs only a warning; onConnection() checks isOpen() before
        // each write.
        if (!m_log->open(QIODevice::Append | QIODevice::Text))
            qWarning("brv-monitor-sim: cannot open the log %s", qPrintable(m_options.logPath));
    }
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::onConnection);
}

SimServer::~SimServer() = default;

// With port 0 the system picks a free port, which port() then reports. On false, errorString() has
// the reason.
bool SimServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void SimServer::setIdentity(Json identity)
{
    m_options.identity = std::move(identity);
    // Command counts and the last timestamp are kept, so a fault set to start at a later
    // occurrence goes on counting across the change.
    m_pollsLeft = -1;
}

// Tries "get", then "set", then "dconfig", and the first of the right JSON type wins. `name` is
// written only when one matches; it later selects the fault and the counter.
std::optional<std::string> SimServer::answer(const QString &command, QString *name)
{
    const QByteArray utf8 = command.toUtf8();
    const Json request = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!request.is_object())
        return std::nullopt;

    Json resp = Json::object();
    if (const auto get = request.find("get"); get != request.end() && get->is_array()) {
        *name = get->empty() || !get->front().is_string() ? QString() : json::toQString(get->front().get<std::string>());
        if (*name == QLatin1String("autotest_state")) {
            // With diagnosticPolls at 2, the polls after a start give state 1, 1, then 2 with the
            // result. The count stays at 0, so later polls repeat the result until a new start or
            // identity.
            if (m_pollsLeft < 0) {
                resp["autotest_state"] = 0;
                resp["autotest_resp"] = nullptr;
            } else if (m_pollsLeft > 0) {
                --m_pollsLeft;
                resp["autotest_state"] = 1;
                resp["autotest_resp"] = nullptr;
            } else {
                resp["autotest_state"] = 2;
                resp["autotest_resp"] = m_options.diagnosticResult;
            }
        } else if (*name == QLatin1String("rpm25") && !m_options.reading.is_null()) {
            resp = m_options.reading;
        } else if (*name == QLatin1String("rpm25")) {
            auto *rng = QRandomGenerator::global();
            // Three requests within second 1000 get 1000, 1001 and 1002: the time may run ahead of
            // the clock but never repeats.
            m_lastTs = std::max(QDateTime::currentSecsSinceEpoch(), m_lastTs + 1);
            resp["ts"] = m_lastTs;
            // The upper bound is excluded: this gives 8 to just under 12, and the integer form
            // below, bounded(20), gives 100 to 119.
            resp["rpm25"] = 8 + rng->bounded(4.0);
            resp["rpm25c"] = 9 + rng->bounded(4.0);
            resp["rpm10"] = 12 + rng->bounded(5.0);
            resp["rpm10c"] = 13 + rng->bounded(5.0);
            resp["rtvoc_pred"] = 100 + rng->bounded(20);
            resp["rtvoc"] = 30000 + rng->bounded(400);
            resp["rco2 (ppm)"] = 600 + rng->bounded(80);
            resp["rco"] = rng->bounded(1.0);
            resp["rtemp"] = 21.5 + rng->bounded(1.0);
            resp["rhumid"] = 40 + rng->bounded(5.0);
            resp["sgp_burn_complete"] = true;
            resp["sgp_exists"] = true;
        } else {
            for (const Json &n : *get) {
                if (!n.is_string())
                    continue;
                const auto it = m_options.identity.find(n.get<std::string>());
                resp[n.get<std::string>()] = it == m_options.identity.end() ? Json(nullptr) : *it;
            }
        }
    } else if (const auto set = request.find("set"); set != request.end() && set->is_object() && !set->empty()) {
        *name = json::toQString(set->begin().key());
        if (*name == QLatin1String("autotest"))
            m_pollsLeft = m_options.diagnosticPolls;
        resp = *set;
    } else if (const auto dconfig = request.find("dconfig"); dconfig != request.end() && dconfig->is_object()) {
        *name = QStringLiteral("dconfig");
        // Replaces the stored configuration whole, without merging, so members left out of the
        // command are gone from the next "get".
        m_options.identity["dconfig"] = *dconfig;
        resp["dconfig"] = "ok";
    } else {
        return std::nullopt;
    }
    Json reply = Json::object();
    reply["resp"] = std::move(resp);
    return json::compact(reply);
}

void SimServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Shared with the lambda below, so the reader lives as long as the socket's connection to
        // it and keeps the fixed address its parser needs.
        auto reader = std::make_shared<RequestReader>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader] {
            const QByteArray bytes = socket->readAll();
            // Data after a complete request is read and dropped, so one connection gets at most
            // one answer.
            if (reader->complete)
                return;
            const llhttp_errno_t err = llhttp_execute(&reader->parser, bytes.constData(), static_cast<size_t>(bytes.size()));
            if (err != HPE_OK && err != HPE_PAUSED) {
                socket->write(httpReply(400, "Bad Request", {}));
                socket->disconnectFromHost();
                return;
            }
            if (!reader->complete)
                return;
            if (llhttp_get_method(&reader->parser) != HTTP_POST || reader->url != "/chochichaestli") {
                socket->write(httpReply(404, "Not Found", {}));
                socket->disconnectFromHost();
                return;
            }
            QString command;
            try {
                // A body that fails to decrypt with an exception ends in a 400 here, before the
                // signal, the log and the counters.
                command = decryptBody(reader->body, m_options.secret);
            } catch (const std::exception &) {
                socket->write(httpReply(400, "Bad Request", {}));
                socket->disconnectFromHost();
                return;
            }
            Q_EMIT commandReceived(command);
            QString name;
            const std::optional<std::string> reply = answer(command, &name);
            // An ordinary monitor logs even a command it is about to reject; one of another
            // deployment logs only what it understood.
            if (m_log && m_log->isOpen() && (reply || !m_options.otherDeployment)) {
                m_log->write(command.toUtf8() + '\n');
                m_log->flush();
            }
            if (!reply && m_options.otherDeployment) {
                // Its firmware answers what it cannot read, sealed with its own key.
                socket->write(httpReply(200, "OK", encryptBody(QStringLiteral("{\"resp\":null}"), m_options.secret)));
                socket->disconnectFromHost();
                return;
            }
            if (!reply) {
                socket->write(httpReply(400, "Bad Request", {}));
                socket->disconnectFromHost();
                return;
            }
            std::optional<SimFault> fault;
            // Counted with or without a fault, but only for understood commands, as the others
            // have returned above.
            const int seen = ++m_seen[name];
            // An entry for the name shuts out the "" entry, even before its turn: with faultFrom
            // at 3, the first two such commands are answered normally although a fault for every
            // command is set.
            if (auto it = m_options.faults.constFind(name); it != m_options.faults.cend()) {
                if (seen >= m_options.faultFrom.value(name, 1))
                    fault = *it;
            }
            else if (auto all = m_options.faults.constFind(QString()); all != m_options.faults.cend())
                fault = *all;
            if (!fault) {
                socket->write(httpReply(200, "OK", encryptBody(json::toQString(*reply), m_options.secret)));
                socket->disconnectFromHost();
                return;
            }
            switch (*fault) {
            case SimFault::Refuse:
                // abort() drops the connection at once without flushing. The disconnected signal
                // may already have scheduled the deletion; a second deleteLater() is harmless.
                socket->abort();
                socket->deleteLater();
                return;
            case SimFault::Stall:
                return; // keep the connection open and say nothing
            case SimFault::Status500:
                socket->write(httpReply(500, "Internal Server Error", "boom"));
                break;
            case SimFault::BadLength:
                // 17 bytes cannot be whole blocks of 8 or 16 bytes.
                socket->write(httpReply(200, "OK", QByteArray(17, 'x')));
                break;
            case SimFault::Garbage: {
                // 64 is a multiple of 16, so the length looks right and the trouble shows only
                // once the client decrypts. The loop overwrites every uninitialized byte.
                QByteArray junk(64, Qt::Uninitialized);
                for (char &c : junk)
                    c = static_cast<char>(QRandomGenerator::global()->bounded(256));
                socket->write(httpReply(200, "OK", junk));
                break;
            }
            }
            // Reached by the faults that do send a reply; unlike abort(), this waits until the
            // pending bytes are written.
            socket->disconnectFromHost();
        });
    }
}
