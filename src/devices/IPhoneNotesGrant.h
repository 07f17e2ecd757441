#pragma once

#include "brain/BrainKind.h"
#include "recording/PendingSummaries.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

namespace brevio {

// Posted (no payload) when notes of phone recordings were queued for this
// machine to write, or the user gave the permission to write them.
inline constexpr char kIPhoneNotesQueuedNotification[] = "brevioIPhoneNotesQueued";

// Who writes the note of a meeting file, as the permission decides.
enum class PhoneNoteWriter {
  notAllowed,  // a phone note while the permission does not match the provider
  caller,      // the writer the caller already uses
  relay,       // the relay, addressed to the recipient stored for phone notes
};

// The user's permission for this machine to write the notes of meetings
// recorded on the phone. It names one provider (for the relay, one
// recipient), so a change of provider asks for it again.
class IPhoneNotesGrant {
 public:
  IPhoneNotesGrant(PendingSummaries pending, std::function<BrainKind()> currentBrain);
  // The default queue file and the provider kind chosen now.
  static IPhoneNotesGrant standard();

  static QString grantKey(BrainKind kind);
  static QString recipientName(BrainKind kind);
  // Identifier and display name of the relay's recipient for phone notes.
  static std::pair<QString, QString> relayRecipient();
  static void setRelayRecipient(const QString& recipient, const QString& name);

  static bool isGranted(BrainKind kind);
  // A permission is stored but for another provider or recipient.
  static bool isStale(BrainKind kind);

  // Stores the permission for the provider in use and queues the vault's
  // notes that wait for this machine; posts the notification in any case.
  void grant(const QString& vault) const;
  // Puts the note into the summary queue, due at once. True when it is
  // queued afterwards (also when it already was).
  bool queueNote(const QUrl& note) const;

  // `noteText` is the whole note file, front matter included.
  static PhoneNoteWriter writerFor(const QString& noteText, BrainKind kind);

 private:
  PendingSummaries m_pending;
  std::function<BrainKind()> m_currentBrain;
};

}  // namespace brevio
