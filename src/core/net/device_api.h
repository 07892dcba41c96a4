#pragma once

#include "device_link.h"
#include "models/dconfig.h"
#include "models/device.h"
#include "models/diagnostics.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The eight conversations the tool has with a monitor. Each builds its command, sends it
// through the link and reads the reply; nothing is kept between calls. Failures are
// thrown as Failure; nothing is shown from here.
class DeviceApi
{
public:
    // The nonce source is replaceable so that tests can pin command texts.
    explicit DeviceApi(const DeviceLink &link, std::function<QString()> nonce = buildKey);

    QCoro::Task<Device> getDevice() const;
    // Sends the configuration cleaned for this model and firmware, then switches the
    // monitor's access point off. Succeeds once the monitor has answered the first command.
    QCoro::Task<> saveDconfig(QString model, QString firmware, Dconfig dconfig) const;
    QCoro::Task<> disableAP() const; // never fails
    QCoro::Task<> resetCO2() const;
    QCoro::Task<> resetTVOC() const;
    QCoro::Task<QString> startDiagnostic() const;
    // None while the self-test has not finished.
    QCoro::Task<std::optional<NetorkDiagnostics>> getDiagnostic() const;
    QCoro::Task<DebugData> debugData() const;

private:
    const DeviceLink &m_link;
    std::function<QString()> m_nonce;
};

// The "resp" member of a reply text. Throws Failure(Reply) when the text is not a JSON
// object; returns nullptr when "resp" is absent or null.
Json parseReply(const QString &text);
const Json *replyResp(const Json &reply);
