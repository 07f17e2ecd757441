#pragma once

#include <QString>

#include <exception>

namespace brevio {

// The error of all team cryptography. It carries no wording of its own for
// people: what the user reads comes from the calling feature.
class TeamCryptoError : public std::exception {
 public:
  enum class Kind {
    InvalidKeyLength,
    MalformedRecoveryKey,
    InvalidBase64,
    InvalidPublicKey,
    KeyAgreementFailed,
    MalformedCiphertext,
    DecryptionFailed,
    RecoveryKeyChecksumMismatch,
    KeyTableEncodingFailed,
    KeyTableDecodingFailed,
  };

  explicit TeamCryptoError(Kind kind) : m_kind(kind) {}
  static TeamCryptoError invalidKeyLength(int actual) {
    TeamCryptoError error(Kind::InvalidKeyLength);
    error.m_actual = actual;
    return error;
  }
  static TeamCryptoError malformedRecoveryKey(QString reason) {
    TeamCryptoError error(Kind::MalformedRecoveryKey);
    error.m_reason = std::move(reason);
    return error;
  }

  Kind kind() const { return m_kind; }
  int expected() const { return m_kind == Kind::InvalidKeyLength ? 32 : 0; }
  int actual() const { return m_actual; }
  QString reason() const { return m_reason; }
  const char* what() const noexcept override;

  bool operator==(const TeamCryptoError& other) const {
    return m_kind == other.m_kind && m_actual == other.m_actual && m_reason == other.m_reason;
  }

 private:
  Kind m_kind;
  int m_actual = 0;
  QString m_reason;
};

}  // namespace brevio
