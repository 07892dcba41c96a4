/*
 * Turns command text into an encrypted request body and a reply body back into text, using
 * AES-128-CBC with the link's key and IV. Padding is done here with zero bytes instead of by the
 * cipher: encryptBody fills the last block and decryptBody drops the NULs again.
 */
#include "link_crypto.h"

#include "util/failure.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <memory>

namespace {

constexpr int kBlock = 16;

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void cryptoFailure(const char *step)
{
    throw Failure(Failure::Kind::Crypto, QStringLiteral("Cipher failure: %1").arg(QLatin1String(step)));
}

// Runs AES-128-CBC over whole blocks, in place, without cipher padding.
void cbc(QByteArray &data, const LinkSecret &secret, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        cryptoFailure("no cipher context");
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, secret.key.data(), secret.iv.data(),
                          encrypt ? 1 : 0) != 1)
        cryptoFailure("init");
    // With padding off, the output is as long as the input, so it fits the same buffer; a length
    // that is not a multiple of 16 makes the final step fail.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), bytes, &written, bytes, static_cast<int>(data.size())) != 1)
        cryptoFailure("update");
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), bytes + written, &tail) != 1)
        cryptoFailure("final");
}

} // namespace

QByteArray encryptBody(const QString &text, const LinkSecret &secret)
{
    QByteArray data = text.toUtf8();
    // Between 1 and 16 bytes, never 0: a text of 20 bytes gets 12, one of 32 gets a whole extra
    // block.
    const qsizetype padding = kBlock - data.size() % kBlock;
    data.append(padding, '\0');
    cbc(data, secret, true);
    return data;
}

QString decryptBody(const QByteArray &body, const LinkSecret &secret)
{
    if (body.size() % kBlock != 0)
        throw Failure(Failure::Kind::Decrypt,
                      QStringLiteral("Reply body of %1 bytes is not a whole number of 16-byte blocks")
                          .arg(body.size()));
    QByteArray data = body;
    // An empty body passes the length check and comes back as empty text without reaching the
    // cipher.
    if (!data.isEmpty())
        cbc(data, secret, false);
    QString text = QString::fromUtf8(data);
    text.remove(QChar(u'\0'));
    return text;
}

QString buildKey()
{
    // 16 random bytes become 32 hex digits.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw Failure(Failure::Kind::Crypto, QStringLiteral("The secure random source failed"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}
