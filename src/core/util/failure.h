#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of asynchronous operations: awaited tasks throw it, the screen that
// started the action catches it and prints or shows description().
class Failure : public std::exception
{
public:
    enum class Kind {
        Connect, // no route, unreachable, or another error before the connection was made
        Refused, // something at the address answered the connection attempt with a refusal
        ConnectTimeout,
        SendTimeout,
        HeadTimeout,
        BodyTimeout,
        Dropped,    // the connection was made, then lost before the reply was complete
        Status,     // HTTP status outside 2xx
        Protocol,   // malformed or oversized HTTP reply
        Decrypt,    // reply body not a whole number of blocks
        NotJson,    // the decrypted reply is no JSON at all (most often another link key)
        Number,     // the reply is JSON but holds a number no reader here can take (1e400)
        Reply,      // reply JSON without the shape we expect
        Record,     // a record could not be read
        Version,    // invalid firmware version text
        Deployment, // link key or IV missing or malformed
        Crypto,     // the cipher or the random source failed
    };

    // `reason`: the system's own words for the cause ("No space left on device"), when the
    // failure has one, to show without the rest of the description.
    Failure(Kind kind, const QString &description, const QString &reason = {})
        : m_kind(kind), m_description(description), m_reason(reason), m_utf8(description.toUtf8())
    {
    }

    Kind kind() const noexcept { return m_kind; }
    const QString &description() const noexcept { return m_description; }
    const QString &reason() const noexcept { return m_reason.isEmpty() ? m_description : m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QString m_reason;
    QByteArray m_utf8;
};
