#pragma once

#include "brain/BrainProvider.h"

#include <optional>

namespace brevio {

// The default provider: the maker's model service behind its relay. Requests
// carry the install token (RelayCredential) and speak the streamed messages
// format; the relay adds country, recipient and retry answers of its own.
class RelayProvider final : public BrainProvider {
 public:
  RelayProvider(QString system, int maxTokens, std::optional<QString> recipient = std::nullopt);

  BrainStream stream(const QString& text, const QString& context) const override;
  QString system() const override { return m_system; }

  int maxTokens() const { return m_maxTokens; }
  const std::optional<QString>& recipient() const { return m_recipient; }

  QByteArray requestBody(const QString& text, const QString& context) const;

 private:
  QString m_system;
  int m_maxTokens;
  std::optional<QString> m_recipient;
};

// The errors the relay's own answers become (domain "TavlinCloud").
BrainError relayStatusError(int status, const QString& message);
BrainError relayEventError(const QString& payload, const QString& message);
BrainError relayIncompleteError();
BrainError makeRecipientChangedError(const QString& recipient, const QString& name);
// The error an error answer of the relay becomes.
BrainError relayErrorForBody(int status, const QString& body);

}  // namespace brevio
