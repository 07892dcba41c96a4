/*
 * Turns the deployment settings, a JSON object, into a link secret, a dashboard address and an
 * optional manual address. load() reads a bounded part of the file and hands it to fromJsonText(),
 * which checks the JSON as a whole and then member by member. A failed check on the secret or the
 * dashboard address leaves that value empty and puts the reason in its own problem text.
 */
#include "deployment.h"

#include "util/json.h"

#include <QFile>
#include <QUrl>
#include <algorithm>

namespace {

// A member that must be a text: the text, or none with `problem` saying why. The value
// itself never goes into a message.
std::optional<std::string> textMember(const Json &root, const char *key, QString &problem)
{
    const auto it = root.find(key);
    if (it == root.end()) {
        problem = QStringLiteral("\"%1\" is missing from the deployment settings").arg(QLatin1String(key));
        return std::nullopt;
    }
    if (!it->is_string()) {
        problem = QStringLiteral("\"%1\" in the deployment settings should be a text but is %2")
                      .arg(QLatin1String(key), QLatin1String(json::typeName(*it)));
        return std::nullopt;
    }
    return it->get<std::string>();
}

// A 24-character base64 text of exactly 16 bytes.
std::optional<std::array<unsigned char, 16>> decode16(const Json &root, const char *key, QString &problem)
{
    const auto member = textMember(root, key, problem);
    if (!member)
        return std::nullopt;
    const QByteArray text = QByteArray::fromStdString(*member);
    // Decoding aborts at a foreign character instead of skipping it. 16 bytes are five groups of
    // three and one byte over, so 5 * 4 + 4 = 24 characters with padding; the length test refuses
    // the same bytes written without it.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (text.size() != 24 || !decoded || decoded.decoded.size() != 16) {
        problem = QStringLiteral("\"%1\" in the deployment settings is not a 24-character base64 text of 16 bytes")
                      .arg(QLatin1String(key));
        return std::nullopt;
    }
    std::array<unsigned char, 16> out{};
    std::copy_n(reinterpret_cast<const unsigned char *>(decoded.decoded.constData()), 16, out.begin());
    return out;
}

} // namespace

Deployment Deployment::fromJsonText(const QByteArray &text, const QString &origin)
{
    Deployment d;
    json::ParseProblem problem;
    const Json root =
        json::parseOutside(std::string_view(text.constData(), size_t(text.size())), problem, json::kFileLimits);
    if (problem != json::ParseProblem::None || !root.is_object()) {
        switch (problem) {
        case json::ParseProblem::TooDeep:
            d.linkProblem = QStringLiteral("The deployment settings %1 are nested too deeply (more than %2 levels)")
                                .arg(origin)
                                .arg(json::kFileLimits.depth);
            break;
        case json::ParseProblem::TooLarge:
        case json::ParseProblem::TooManyValues:
        case json::ParseProblem::TooManyMembers:
        case json::ParseProblem::NumberTooLarge:
            d.linkProblem = json::refusal(problem, QStringLiteral("The deployment settings file %1").arg(origin),
                                          json::kFileLimits);
            break;
        // None gets here when the text parsed but its root is something else, such as the array
        // [1].
        case json::ParseProblem::None:
        case json::ParseProblem::NotJson:
            d.linkProblem = QStringLiteral("The deployment settings %1 are not a JSON object").arg(origin);
            break;
        }
        // No member can be read, so both values are missing for the same reason.
        d.dashboardProblem = d.linkProblem;
        return d;
    }
    const auto key = decode16(root, "linkKey", d.linkProblem);
    // The IV is tried only after a good key, so linkProblem keeps the key's reason when both are
    // bad.
    const auto iv = key ? decode16(root, "linkIv", d.linkProblem) : std::nullopt;
    if (key && iv)
        d.link = LinkSecret{*key, *iv};

    // Checked whatever became of the link, so one bad value does not take the other with it.
    if (const auto url = textMember(root, "dashboardBaseUrl", d.dashboardProblem)) {
        const QString base = json::toQString(*url);
        const QUrl parsed(base, QUrl::StrictMode);
        // The parsed form serves the checks only; the text is kept as written. An http address, or
        // one without a host, is refused.
        if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty())
            d.dashboardBaseUrl = base;
        else
            d.dashboardProblem =
                QStringLiteral("\"dashboardBaseUrl\" in the deployment settings is not an https address");
    }
    // Optional: a missing or non-text member leaves it empty and reports nothing.
    if (const auto manual = root.find("supportManualUrl"); manual != root.end() && manual->is_string())
        d.supportManualUrl = json::toQString(manual->get<std::string>());
    return d;
}

Deployment Deployment::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Deployment d;
        d.linkProblem = QStringLiteral("The deployment settings %1 cannot be read: %2").arg(path, file.errorString());
        d.dashboardProblem = d.linkProblem;
        return d;
    }
    // One byte past the limit is enough to refuse a file that is too large, whatever its size.
    return fromJsonText(file.read(qint64(json::readBound(json::kFileLimits))), path);
}
