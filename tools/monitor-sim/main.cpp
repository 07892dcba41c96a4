/*
 * Turns the command line into a SimOptions, hands it to a SimServer and stays in the event loop.
 * The link secret is loaded first, because the option for a foreign key derives its secret from
 * it. Input that fails a check ends the process through die(), before the server listens. The one
 * line on standard output comes after listening has succeeded, so a program that starts this one
 * can wait for it and read the port from it.
 */
#include "deployment/deployment.h"
#include "sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// Never returns, so callers go on after a failed check as if it had passed, for instance by
// dereferencing settings.link. The message goes to standard error, which leaves standard output to
// the "listening on" line.
[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "brv-monitor-sim: %s\n", qPrintable(message));
    std::exit(2);
}

Json readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray text = file.readAll();
    // The last argument turns exceptions off: bad text gives a discarded value, which is tested
    // next. Any JSON value passes here, so a caller that needs an object checks for it.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        die(QStringLiteral("%1 is not JSON").arg(path));
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brv-monitor-sim"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "A simulated air-quality monitor that speaks the device protocol, for tests and bench work.\n"
        "Prints \"listening on ADDRESS:PORT\" once it accepts connections."));
    cli.addHelpOption();
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (default: a free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption deployment(QStringLiteral("deployment"),
                                        QStringLiteral("Deployment settings with the link key and IV (default: deployment.json beside this program)."),
                                        QStringLiteral("file"));
    const QCommandLineOption identity(QStringLiteral("identity"),
                                      QStringLiteral("JSON object with the identity to report (dudid, dsn, dmodel, dmac, dethmac, dfwv, slife, dconfig)."),
                                      QStringLiteral("file"));
    const QCommandLineOption polls(QStringLiteral("diagnostic-polls"),
                                   QStringLiteral("Result polls answered \"still running\" before the self-test result appears (default 2)."),
                                   QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption result(QStringLiteral("diagnostic-result"),
                                    QStringLiteral("JSON object reported as the self-test result."), QStringLiteral("file"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Misbehave: MODE, MODE:NAME or MODE:NAME@N (from the Nth such command on), where MODE is refuse, stall, status500, badlength or garbage "
                                                  "and NAME the command's first name (dudid, dconfig, dapoff, dco2_cali, dsgp_reset, "
                                                  "autotest, autotest_state, rpm25). Repeatable."),
                                   QStringLiteral("fault"));
    const QCommandLineOption reading(QStringLiteral("reading"),
                                     QStringLiteral("JSON object given as every answer to raw-readings requests."),
                                     QStringLiteral("file"));
    const QCommandLineOption otherKey(QStringLiteral("other-link-key"),
                                      QStringLiteral("Be a monitor of another deployment: it holds another link key and IV than the deployment "
                                                     "settings', reads the tool's commands as noise and answers them under its own key."));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Append each decrypted command to this file."),
                                 QStringLiteral("file"));
    cli.addOptions({address, port, deployment, identity, polls, result, fault, log, reading, otherKey});
    // Handles --help and unknown options itself and then exits, so what follows sees only options
    // declared above.
    cli.process(app);

    SimOptions options;
    const QString deploymentPath = cli.isSet(deployment)
        ? cli.value(deployment)
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json"));
    const Deployment settings = Deployment::load(deploymentPath);
    if (!settings.link)
        die(settings.linkProblem);
    options.secret = *settings.link;
    if (cli.isSet(otherKey)) {
        // Made from the deployment's own secret, so usable settings are needed with this option
        // too.
        options.secret = otherDeploymentSecret(options.secret);
        options.otherDeployment = true;
    }
    options.identity = cli.isSet(identity) ? readJsonFile(cli.value(identity)) : defaultSimIdentity();
    if (!options.identity.is_object())
        die(QStringLiteral("the identity must be a JSON object"));
    options.diagnosticResult = cli.isSet(result) ? readJsonFile(cli.value(result)) : defaultSimDiagnosticResult();
    bool ok = false;
    // Text that is not a number clears ok. Zero is allowed: no poll is then answered "still
    // running".
    options.diagnosticPolls = cli.value(polls).toInt(&ok);
    if (!ok || options.diagnosticPolls < 0)
        die(QStringLiteral("--diagnostic-polls takes a whole number"));
    // "stall:dconfig@3" gives mode "stall" and name "dconfig", with 3 stored in faultFrom and the
    // parsed mode in faults, both under "dconfig". Plain "stall" has no colon, so its mode is
    // stored under an empty name.
    for (const QString &spec : cli.values(fault)) {
        const QString mode = spec.section(QLatin1Char(':'), 0, 0);
        QString name = spec.section(QLatin1Char(':'), 1);
        if (name.contains(QLatin1Char('@'))) {
            // Both parts are read from the full name before the next line cuts the "@3" off;
            // faults must be keyed by the bare name.
            options.faultFrom.insert(name.section(QLatin1Char('@'), 0, 0), name.section(QLatin1Char('@'), 1).toInt());
            name = name.section(QLatin1Char('@'), 0, 0);
        }
        const auto parsed = parseSimFault(mode);
        if (!parsed)
            die(QStringLiteral("unknown fault \"%1\"").arg(mode));
        options.faults.insert(name, *parsed);
    }
    options.logPath = cli.value(log);
    if (cli.isSet(reading))
        options.reading = readJsonFile(cli.value(reading));

    const quint16 portNumber = static_cast<quint16>(cli.value(port).toUInt(&ok));
    if (!ok)
        die(QStringLiteral("--port takes a port number"));
    // The options are moved into the server and must not be read after this.
    SimServer server(std::move(options));
    // Parses a literal address and looks up no names, so a host name ends up null and is refused.
    const QHostAddress host(cli.value(address));
    if (host.isNull())
        die(QStringLiteral("--address takes an IP address"));
    if (!server.listen(host, portNumber))
        die(QStringLiteral("cannot listen on %1:%2: %3").arg(host.toString()).arg(portNumber).arg(server.errorString()));
    // Asks the server for its port, since with the default of 0 the system picks one and
    // portNumber would still say 0.
    std::printf("listening on %s:%u\n", qPrintable(host.toString()), unsigned(server.port()));
    // Into a pipe, standard output is buffered in blocks; without the flush the line could stay in
    // the buffer while exec() runs, and a waiting program would not see it.
    std::fflush(stdout);
    return app.exec();
}
