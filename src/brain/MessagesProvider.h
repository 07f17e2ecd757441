#pragma once

#include "brain/BrainProvider.h"

#include <QJsonObject>
#include <QUrl>

namespace brevio {

class HttpExchange;

// What sets one Anthropic-style service apart from the others.
struct MessagesStyle {
  QString displayName;  // error domain and user messages
  bool bearerKey = false;  // "Authorization: Bearer" instead of "x-api-key"
  int maxTokens = 4096;
  QJsonObject extraFields;
};

// A provider speaking the streamed messages format: one POST, then
// server-sent events of text deltas until "message_stop".
class MessagesProvider : public BrainProvider {
 public:
  MessagesProvider(MessagesStyle style, QString apiKey, QUrl endpoint, QString model, QString system);

  BrainStream stream(const QString& text, const QString& context) const override;
  QString system() const override { return m_system; }

  const MessagesStyle& style() const { return m_style; }
  const QString& apiKey() const { return m_apiKey; }
  const QUrl& endpoint() const { return m_endpoint; }
  const QString& model() const { return m_model; }

  QByteArray requestBody(const QString& text, const QString& context) const;

 private:
  MessagesStyle m_style;
  QString m_apiKey;
  QUrl m_endpoint;
  QString m_model;
  QString m_system;
};

class AnthropicProvider final : public MessagesProvider {
 public:
  AnthropicProvider(QString apiKey, QUrl endpoint, QString model, QString system);
};

class GLMProvider final : public MessagesProvider {
 public:
  GLMProvider(QString apiKey, QUrl endpoint, QString model, QString system);
};

class KimiProvider final : public MessagesProvider {
 public:
  KimiProvider(QString apiKey, QUrl endpoint, QString model, QString system);
};

// Reads the events of a successful reply, handing each text chunk on. Returns
// nothing when the reply completed, else its failure (already mapped for
// `provider`).
QCoro::Task<std::optional<BrainError>> readMessageEvents(HttpExchange& exchange, QString provider,
                                                         std::function<void(const QString&)> onText);

}  // namespace brevio
