#include "devices/IPhoneNotesGrant.h"

#include "platform/UserDefaults.h"

namespace brevio {

IPhoneNotesGrant::IPhoneNotesGrant(UserDefaults* defaults, std::function<BrainKind()> currentBrain)
    : m_defaults(defaults), m_currentBrain(std::move(currentBrain)) {}

UserDefaults& IPhoneNotesGrant::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

std::pair<QString, QString> IPhoneNotesGrant::relayRecipient() const {
  const auto id = defaults().string(QString::fromLatin1(kIPhoneNotesRelayRecipientKey));
  const auto name = defaults().string(QString::fromLatin1(kIPhoneNotesRelayRecipientNameKey));
  return {id && !id->isEmpty() ? *id : QStringLiteral("anthropic/claude-haiku-5-5"),
          name && !name->isEmpty() ? *name : QStringLiteral("Anthropic (Claude Haiku 5.5)")};
}

QString IPhoneNotesGrant::grantKey(BrainKind kind) const {
  if (kind == BrainKind::BrevioCloud) return QStringLiteral("relay:") + relayRecipient().first;
  return brainKindRawValue(kind);
}

bool IPhoneNotesGrant::isGranted(BrainKind kind) const {
  const auto stored = defaults().string(QString::fromLatin1(kIPhoneNotesGrantedForKey));
  return stored && *stored == grantKey(kind);
}

BrainKind IPhoneNotesGrant::currentBrain() const { return m_currentBrain ? m_currentBrain() : resolveCurrentBrainKind(); }

}  // namespace brevio
