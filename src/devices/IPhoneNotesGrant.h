#pragma once

#include "brain/BrainKind.h"

#include <QString>

#include <functional>
#include <utility>

namespace brevio {

class UserDefaults;

inline constexpr char kIPhoneNotesGrantedForKey[] = "iphoneNotesGrantedFor";
inline constexpr char kIPhoneNotesRelayRecipientKey[] = "iphoneNotesRelayRecipient";
inline constexpr char kIPhoneNotesRelayRecipientNameKey[] = "iphoneNotesRelayRecipientName";

// The user's permission for this computer to write the notes of phone
// recordings with one language model. It names the model kind (for the relay,
// the model the relay forwards to), so choosing another model asks again.
class IPhoneNotesGrant {
 public:
  // With no defaults given, the standard ones; with no brain source, the
  // kind in use now.
  explicit IPhoneNotesGrant(UserDefaults* defaults = nullptr, std::function<BrainKind()> currentBrain = {});

  QString grantKey(BrainKind kind) const;
  // The relay's recipient for phone notes: identifier and display name.
  std::pair<QString, QString> relayRecipient() const;
  bool isGranted(BrainKind kind) const;
  BrainKind currentBrain() const;

 private:
  UserDefaults& defaults() const;

  UserDefaults* m_defaults;
  std::function<BrainKind()> m_currentBrain;
};

}  // namespace brevio
