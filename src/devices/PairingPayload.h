#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace brevio {

// Why a personal-space step failed, for the user's line.
class PersonalSpaceError : public std::runtime_error {
 public:
  enum class Kind { unsupportedPayloadVersion, malformedPayload, enrolledInSharedTeam };
  explicit PersonalSpaceError(Kind kind, qint64 version = 0);
  Kind kind() const { return m_kind; }
  qint64 version() const { return m_version; }

 private:
  Kind m_kind;
  qint64 m_version;
};

// What a phone receives to join the personal space: from the QR code (with
// the pairing secret) or from the local-network beacon (without it).
struct PairingPayload {
  qint64 v = 1;
  QString url;     // the team service's base address
  QString space;   // the personal space's team id
  QString invite;  // invite token
  std::optional<QString> secret;  // standard base64 of the 32 secret bytes

  // Compact JSON: v, url, space, invite, then secret only when present.
  QByteArray toJson() const;
  // The JSON in URL-safe base64 without padding: letters, digits, "-", "_".
  QString text() const;
  // Reads the text form back; throws PersonalSpaceError (malformed, or a
  // version other than 1).
  static PairingPayload fromText(const QString& text);

  bool operator==(const PairingPayload&) const = default;
};

// The pairing proof a phone presents is the team's enrolment proof
// (team/EnrollProof.h) keyed with the pairing secret.

}  // namespace brevio
