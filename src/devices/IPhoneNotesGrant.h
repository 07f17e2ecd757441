#pragma once

#include "brain/BrainKind.h"
#include "recording/PendingSummaries.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

namespace brevio {

class UserDefaults;

inline constexpr char kIPhoneNotesGrantedForKey[] = "iphoneNotesGrantedFor";
inline constexpr char kIPhoneNotesRelayRecipientKey[] = "iphoneNotesRelayRecipient";
inline constexpr char kIPhoneNotesRelayRecipientNameKey[] = "iphoneNotesRelayRecipientName";
// Posted (no payload) when notes of phone recordings were queued for this
// computer to write, or the user gave the permission to write them.
inline constexpr char kIPhoneNotesQueuedNotification[] = "brevioIPhoneNotesQueued";

// Who writes the note of a meeting file, as the permission decides.
enum class PhoneNoteWriter {
  notAllowed,  // a phone note while the permission does not match the model
  caller,      // the writer the caller already uses
  relay,       // the relay, addressed to the recipient stored for phone notes
};

// The user's permission for this computer to write the notes of phone
// recordings with one language model. It names the model kind (for the relay,
// the model the relay forwards to), so choosing another model asks again.
class IPhoneNotesGrant {
 public:
  // With no defaults given, the standard ones; with no brain source, the
  // kind in use now; the summary queue at its default file.
  explicit IPhoneNotesGrant(UserDefaults* defaults = nullptr, std::function<BrainKind()> currentBrain = {},
                            PendingSummaries pending = PendingSummaries());

  QString grantKey(BrainKind kind) const;
  // Who writes the notes with that kind, as the settings name it.
  QString recipientName(BrainKind kind) const;
  // The relay's recipient for phone notes: identifier and display name.
  std::pair<QString, QString> relayRecipient() const;
  void setRelayRecipient(const QString& recipient, const QString& name) const;
  bool isGranted(BrainKind kind) const;
  // A permission is stored, but for another kind or relay recipient.
  bool isStale(BrainKind kind) const;
  BrainKind currentBrain() const;

  // Stores the permission for the kind in use and queues the vault's notes
  // that wait for this computer; posts the notification in any case.
  void grant(const QString& vault) const;
  // Puts the note into the summary queue, due at once. True when it is
  // queued afterwards (also when it already was).
  bool queueNote(const QUrl& note) const;
  // `noteText` is the whole note file, front matter included.
  PhoneNoteWriter writerFor(const QString& noteText, BrainKind kind) const;

 private:
  UserDefaults& defaults() const;

  UserDefaults* m_defaults;
  std::function<BrainKind()> m_currentBrain;
  PendingSummaries m_pending;
};

}  // namespace brevio
