/*
 * Decodes a minisign public key, checks a file against a four-line signature text and reads a
 * build number from the signed comment. The caller parses the key first and hands it to
 * verifyMinisign; signedBuild then reads the trusted comment, which is filled in only after both
 * signatures hold. A step that fails returns early, with an empty optional or a result other than
 * Valid.
 */
#include "update/Minisign.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <sodium.h>

namespace corkle {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kKeyIdBytes = 8;
constexpr qsizetype kSigBytes = crypto_sign_BYTES;

bool sodiumReady()
{
    // sodium_init gives 0 the first time and 1 when already initialised, so only a negative value
    // is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged line could
    // still decode. Empty text decodes to zero bytes, which the callers' length checks refuse.
    const auto result = QByteArray::fromBase64Encoding(
        text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QList<QByteArray> contentLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    // Only empty lines at the end go; one in the middle stays and breaks the four-line count in
    // verifyMinisign.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QByteArray> blake2bOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        // A read error gives no digest, since a hash of the part read so far would describe other
        // content.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(chunk.constData()),
                                  quint64(n));
    }
    QByteArray digest(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(digest.data()),
                             size_t(digest.size()));
    return digest;
}

// Checks no lengths itself: the caller must pass a 64-byte signature and a 32-byte key.
bool verifyDetached(const QByteArray &signature, const QByteArray &message, const QByteArray &key)
{
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

} // namespace

std::optional<MinisignKey> parseMinisignKey(const QString &text)
{
    QByteArray line;
    for (const QByteArray &l : contentLines(text.trimmed().toUtf8()))
        if (!l.startsWith("untrusted comment:"))
            line = l.trimmed();
    const auto raw = strictBase64(line);
    // 2 + 8 + 32 = 42 bytes: mark, key id, key. Text with only comment lines leaves the line empty
    // and fails here.
    if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || !raw->startsWith("Ed"))
        return std::nullopt;
    return MinisignKey{raw->mid(2, kKeyIdBytes), raw->mid(2 + kKeyIdBytes)};
}

SignatureResult verifyMinisign(const QString &filePath, const QByteArray &signatureFile,
                               const MinisignKey &key)
{
    SignatureResult result;
    if (!sodiumReady() || key.key.size() != crypto_sign_PUBLICKEYBYTES)
        return result;
    // untrusted comment, signature, trusted comment, global signature
    const QList<QByteArray> lines = contentLines(signatureFile);
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:")
        || !lines[2].startsWith("trusted comment: "))
        return result;
    const auto sig = strictBase64(lines[1].trimmed());
    const auto global = strictBase64(lines[3].trimmed());
    if (!sig || !global || sig->size() != 2 + kKeyIdBytes + kSigBytes || global->size() != kSigBytes)
        return result;
    // Only the prehashed form: the legacy one signs the whole file in memory.
    if (!sig->startsWith("ED"))
        return result;
    // Compared before the file is read, so a signature by another key costs no hashing.
    if (sig->mid(2, kKeyIdBytes) != key.id) {
        result.check = SignatureCheck::OtherKey;
        return result;
    }
    const QByteArray signature = sig->mid(2 + kKeyIdBytes);
    const std::optional<QByteArray> digest = blake2bOfFile(filePath);
    if (!digest || !verifyDetached(signature, *digest, key.key))
        return result;
    const QByteArray comment = lines[2].mid(int(qstrlen("trusted comment: ")));
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix, which ties the comment to this very signature.
    if (!verifyDetached(*global, signature + comment, key.key))
        return result;
    result.check = SignatureCheck::Valid;
    result.trustedComment = QString::fromUtf8(comment);
    return result;
}

std::optional<qint64> signedBuild(const QString &trustedComment)
{
    // The word must stand alone: "version=2 build=142" gives 142, "rebuild=142" and "build=142b"
    // give nothing. At most 18 digits always fit in qint64.
    static const QRegularExpression word(u"(?:^|\\s)build=([0-9]{1,18})(?:\\s|$)"_s);
    const QRegularExpressionMatch m = word.match(trustedComment);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

} // namespace corkle
