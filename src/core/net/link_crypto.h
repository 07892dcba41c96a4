#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// The link key and IV that the tool shares with the monitors' firmware. Deliberately has
// no debug or text output of its own: the values must never reach a log.
struct LinkSecret {
    std::array<unsigned char, 16> key{};
    std::array<unsigned char, 16> iv{};
};

// UTF-8 of the text, NUL-padded to the next multiple of 16 (always 1 to 16 bytes), then
// AES-128-CBC without cipher padding, chaining from the IV afresh.
QByteArray encryptBody(const QString &text, const LinkSecret &secret);

// AES-128-CBC decryption of whole blocks, UTF-8 decoding with U+FFFD for bad sequences,
// and every NUL removed. Throws Failure(Decrypt) when the body is not whole blocks.
QString decryptBody(const QByteArray &body, const LinkSecret &secret);

// 16 bytes from a cryptographically secure source as 32 lower-case hex digits.
QString buildKey();
