#pragma once

#include "brain/BrainProvider.h"

#include <QJsonObject>
#include <QUrl>

namespace brevio {

class HttpExchange;

// The local Ollama server's chat endpoint: one POST, then newline-delimited
// JSON lines of message pieces until one carries "done": true.
class OllamaProvider final : public BrainProvider {
 public:
  OllamaProvider(QString model, QUrl endpoint, QString system);

  BrainStream stream(const QString& text, const QString& context) const override;
  QString system() const override { return m_system; }

  const QString& model() const { return m_model; }
  const QUrl& endpoint() const { return m_endpoint; }

  QJsonObject chatBody(const QString& systemText, const QString& userText) const;

 private:
  QString m_model;
  QUrl m_endpoint;
  QString m_system;
};

// The context window to ask for: 8192 tokens for short prompts, otherwise the
// estimated prompt tokens (bytes / 3) plus 4096 rounded up to a multiple of
// 4096, at most 131072.
int ollamaContextSize(qsizetype promptBytes);

// Readers of one reply line; each gives nothing for a line that is not a JSON
// object or lacks the value.
std::optional<QString> ollamaErrorText(const QString& line);
std::optional<QString> ollamaChunkText(const QString& line);
bool ollamaIsDone(const QString& line);

}  // namespace brevio
