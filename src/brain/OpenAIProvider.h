#pragma once

#include "brain/BrainProvider.h"

#include <QUrl>

namespace brevio {

class HttpExchange;

// Any endpoint speaking OpenAI-style streamed chat completions: OpenAI, xAI
// and the user's own server. An empty key sends no Authorization header.
class OpenAIProvider final : public BrainProvider {
 public:
  OpenAIProvider(QString apiKey, QUrl endpoint, QString model, QString providerName, QString system);

  BrainStream stream(const QString& text, const QString& context) const override;
  QString system() const override { return m_system; }

  const QString& apiKey() const { return m_apiKey; }
  const QUrl& endpoint() const { return m_endpoint; }
  const QString& model() const { return m_model; }
  const QString& providerName() const { return m_providerName; }

  QByteArray requestBody(const QString& text, const QString& context) const;

 private:
  QString m_apiKey;
  QUrl m_endpoint;
  QString m_model;
  QString m_providerName;
  QString m_system;
};

// Reads "data:" lines of chat-completion chunks. Returns nothing when the
// reply completed ("[DONE]" or a finish reason), else its failure.
QCoro::Task<std::optional<BrainError>> readChatCompletionEvents(HttpExchange& exchange, QString provider,
                                                                std::function<void(const QString&)> onText);

}  // namespace brevio
