/*
 * Builds command texts with a freshly drawn nonce, sends them over the link, and turns decrypted
 * replies into model objects. Replies that are read pass through parseReply, which sorts bad text
 * into failure kinds, and then through the lookup of "resp". Saving and the resets ignore the
 * reply text: for them, an exchange that ends without throwing is the success. Among the replies
 * that are read, only the self-test's may lack "resp".
 */
#include "device_api.h"

#include "commands.h"
#include "util/stdout_line.h"

namespace {

// Returns a reference into `reply`, so the caller must keep that object alive while using the
// result; getDevice and debugData hold it in a local.
const Json &requireRespObject(const Json &reply)
{
    const Json *resp = replyResp(reply);
    if (!resp)
        throw Failure(Failure::Kind::Reply, QStringLiteral("The monitor's reply has no \"resp\""));
    if (!resp->is_object())
        throw Failure(
            Failure::Kind::Reply,
            QStringLiteral("The monitor's \"resp\" is %1, not an object").arg(QLatin1String(json::typeName(*resp))));
    return *resp;
}

} // namespace

Json parseReply(const QString &text)
{
    // The named buffer keeps the bytes alive while the parser reads them through a view that owns
    // nothing.
    const QByteArray utf8 = text.toUtf8();
    json::ParseProblem problem;
    Json reply = json::parseOutside(std::string_view(utf8.constData(), size_t(utf8.size())), problem);
    if (problem == json::ParseProblem::TooDeep)
        throw Failure(Failure::Kind::Reply,
                      QStringLiteral("The monitor's reply is refused: reply nested too deeply (more than %1 levels)")
                          .arg(json::kMaxNesting));
    // A number too large for a double is still JSON: the link key did its part.
    if (problem == json::ParseProblem::NumberTooLarge)
        throw Failure(Failure::Kind::Number,
                      QStringLiteral("The monitor's reply holds a number this tool cannot read"));
    if (problem == json::ParseProblem::TooLarge || problem == json::ParseProblem::TooManyValues ||
        problem == json::ParseProblem::TooManyMembers)
        throw Failure(Failure::Kind::Reply,
                      QStringLiteral("The monitor's reply is refused: ") +
                          json::refusal(problem, QStringLiteral("the reply"), json::kReplyLimits));
    // Catch-all for problems not singled out above, so it has to stay after them: moved up, it
    // would report a too deeply nested reply as not JSON.
    if (problem != json::ParseProblem::None)
        throw Failure(Failure::Kind::NotJson, QStringLiteral("The monitor's reply is not JSON"));
    if (!reply.is_object())
        throw Failure(
            Failure::Kind::Reply,
            QStringLiteral("The monitor's reply is %1, not an object").arg(QLatin1String(json::typeName(reply))));
    return reply;
}

const Json *replyResp(const Json &reply)
{
    return json::member(reply, "resp");
}

DeviceApi::DeviceApi(const DeviceLink &link, std::function<QString()> nonce) : m_link(link), m_nonce(std::move(nonce))
{
}

QCoro::Task<Device> DeviceApi::getDevice() const
{
    const Json reply = parseReply(co_await m_link._client(commands::getDevice(m_nonce())));
    co_return Device::fromJson(requireRespObject(reply));
}

QCoro::Task<> DeviceApi::saveDconfig(QString model, QString firmware, Dconfig dconfig) const
{
    const QString text = commands::saveDconfig(m_nonce(), dconfig.toJsonCleaned(model, firmware));
    // If this exchange throws, disableAP is not reached and its command is not sent.
    co_await m_link._client(text);
    co_await disableAP();
}

QCoro::Task<> DeviceApi::disableAP() const
{
    try {
        co_await m_link._client(commands::set(m_nonce(), "dapoff"));
    } catch (...) {
        // The monitor often drops the link as it switches its access point off.
    }
}

QCoro::Task<> DeviceApi::resetCO2() const
{
    // Built before the line is printed, so a failing nonce source throws without announcing a
    // reset.
    const QString text = commands::set(m_nonce(), "dco2_cali");
    printLine(QStringLiteral("reset co2"));
    co_await m_link._client(text);
}

QCoro::Task<> DeviceApi::resetTVOC() const
{
    const QString text = commands::set(m_nonce(), "dsgp_reset");
    printLine(QStringLiteral("reset tvoc"));
    co_await m_link._client(text);
}

QCoro::Task<QString> DeviceApi::startDiagnostic() const
{
    co_return co_await m_link._client(commands::startDiagnostic(m_nonce()));
}

// An absent "resp" or "autotest_resp" gives none, while one of the wrong type throws, so a caller
// that polls can tell waiting from failure. requireRespObject does not fit here because it throws
// on absence too.
QCoro::Task<std::optional<NetorkDiagnostics>> DeviceApi::getDiagnostic() const
{
    const Json reply = parseReply(co_await m_link._client(commands::getDiagnostic(m_nonce())));
    const Json *resp = replyResp(reply);
    if (!resp)
        co_return std::nullopt;
    if (!resp->is_object())
        throw Failure(
            Failure::Kind::Reply,
            QStringLiteral("The monitor's \"resp\" is %1, not an object").arg(QLatin1String(json::typeName(*resp))));
    const Json *result = json::member(*resp, "autotest_resp");
    if (!result)
        co_return std::nullopt;
    if (!result->is_object())
        json::failWrongType("autotest_resp", "an object", *result);
    co_return NetorkDiagnostics::fromJson(*result);
}

QCoro::Task<DebugData> DeviceApi::debugData() const
{
    const Json reply = parseReply(co_await m_link._client(commands::debugData(m_nonce())));
    co_return DebugData::fromJson(requireRespObject(reply));
}
