#pragma once
// Checks a file against a signature in the minisign format, with a public key given by the
// caller. Only the prehashed form is accepted: Ed25519 over the file's BLAKE2b-512, read in
// chunks, so a file of any size costs little memory. Any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace corkle {

struct MinisignKey
{
    QByteArray id;  // 8 bytes
    QByteArray key; // 32 bytes
};

// The key from its base64 line, or a whole public-key file (its last non-comment line).
std::optional<MinisignKey> parseMinisignKey(const QString &text);

enum class SignatureCheck {
    Valid,
    Invalid,  // missing, damaged or not matching the file or its trusted comment
    OtherKey, // well formed, but made with another key
};

struct SignatureResult
{
    SignatureCheck check = SignatureCheck::Invalid;
    QString trustedComment; // only when valid
};

SignatureResult verifyMinisign(const QString &filePath, const QByteArray &signatureFile,
                               const MinisignKey &key);

// The number after the word "build=" in a trusted comment.
std::optional<qint64> signedBuild(const QString &trustedComment);

} // namespace corkle
