#pragma once

#include "net/link_crypto.h"
#include "util/json.h"

#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <memory>
#include <optional>

// How a simulated monitor may misbehave, for one command name or for all.
enum class SimFault {
    Refuse,    // drop the connection (reset) once the command is read
    Stall,     // never answer
    Status500, // answer HTTP 500
    BadLength, // answer a body that is not whole cipher blocks
    Garbage,   // answer random blocks that decrypt to nonsense
};

struct SimOptions {
    LinkSecret secret;
    Json identity;             // the get-device values, "dconfig" included
    int diagnosticPolls = 2;   // polls answered "still running" before the result appears
    Json diagnosticResult;     // the self-test result ("autotest_resp")
    // Faults by command name ("dudid" for get-device, "dapoff", "dconfig", ...); "" is every command.
    QHash<QString, SimFault> faults;
    // For a named fault: the occurrence of that command (1 for the first) from which it applies.
    QHash<QString, int> faultFrom;
    QString logPath;           // each decrypted command on its own line; empty for none
    Json reading;              // when set, the answer to every raw-readings request
    // A monitor of another deployment: `secret` is its own link key, not the tool's. A command
    // sealed with another key reads as noise to it; it answers anyway, under its own key, so
    // the tool receives a reply that does not decrypt to JSON (a plain monitor answers such a
    // command with HTTP 400). Noise is not written to the log.
    bool otherDeployment = false;
};

Json defaultSimIdentity();
// The link key and IV of a monitor made for another deployment than `secret`'s: every byte
// differs from it.
LinkSecret otherDeploymentSecret(const LinkSecret &secret);
Json defaultSimDiagnosticResult();
std::optional<SimFault> parseSimFault(const QString &name);

// A monitor on a TCP port that speaks the device protocol.
class SimServer : public QObject
{
    Q_OBJECT
public:
    explicit SimServer(SimOptions options, QObject *parent = nullptr);
    ~SimServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    const Json &identity() const { return m_options.identity; }
    // Becomes another monitor: a new identity, and no self-test under way.
    void setIdentity(Json identity);

    // The answer for one decrypted command text: the reply text, or none when the text is
    // not a command this monitor understands.
    std::optional<std::string> answer(const QString &command, QString *name);

Q_SIGNALS:
    // A command arrived and was decrypted (before any answer or fault).
    void commandReceived(const QString &command);

private:
    void onConnection();

    SimOptions m_options;
    QTcpServer m_server;
    std::unique_ptr<QFile> m_log;
    int m_pollsLeft = -1; // -1: no self-test started
    qint64 m_lastTs = 0;        // readings carry rising times, one second apart at the least
    QHash<QString, int> m_seen; // commands received, by name
};
