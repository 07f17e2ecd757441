#pragma once

#include <QString>

#include <exception>
#include <string>

namespace brevio {

// The team store's refusals. Eight cases carry a text (a secret's name, a
// device id, what was inconsistent); the user's wording comes from the team
// settings.
class TeamStoreError : public std::exception {
 public:
  enum class Kind {
    LocalCleanupFailed,
    DeviceNotFound,
    UnknownNote,
    RotationSuperseded,
    SecretWriteFailed,
    StaleServerData,
    NotEnrolled,
    AlreadyEnrolled,
    NoTeamKeyYet,
    FingerprintRejected,
    UnverifiedDevice,
    NotAdmin,
    AdminCannotLeave,
    PersonalMarkerStuck,
    RekeyGaveUp,
    KeyTableContended,
    RekeyInProgress,
    SecretUnreadable,  // the keyring is locked or refused: nothing may replace what it holds
    ForeignKeys,       // the service offered keys this computer did not make
  };

  explicit TeamStoreError(Kind kind, QString text = {})
      : m_kind(kind), m_text(std::move(text)), m_what("team store: " + m_text.toStdString()) {}
  static TeamStoreError staleServerData(QString text) { return TeamStoreError(Kind::StaleServerData, std::move(text)); }
  static TeamStoreError secretWriteFailed(QString name) {
    return TeamStoreError(Kind::SecretWriteFailed, std::move(name));
  }

  static TeamStoreError secretUnreadable(QString name) {
    return TeamStoreError(Kind::SecretUnreadable, std::move(name));
  }
  static TeamStoreError foreignKeys(QString text) { return TeamStoreError(Kind::ForeignKeys, std::move(text)); }

  Kind kind() const { return m_kind; }
  const QString& text() const { return m_text; }
  const char* what() const noexcept override { return m_what.c_str(); }
  bool operator==(const TeamStoreError& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

 private:
  Kind m_kind;
  QString m_text;
  std::string m_what;
};

}  // namespace brevio
