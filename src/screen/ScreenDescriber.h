#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include "brain/BrainKind.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace brevio {

// How many frame descriptions may run: one at a time, 60 starts in any hour
// and 150 in one run.
struct ScreenDescriptionBudget {
  int maxInFlight = 1;
  int maxPerHour = 60;
  int maxPerSession = 150;
  int inFlight = 0;
  int started = 0;
  QList<QDateTime> startTimes;  // frames whose descriptions started in the last hour

  // True, counting the start, when a description of a frame observed at
  // `at` may start now.
  bool tryStart(const QDateTime& at);
  void finishOne();
};

// Writes a short description of a kept frame from its recognised text.
class ScreenDescriber {
 public:
  virtual ~ScreenDescriber() = default;
  // Recorded in the frame's describedBy.
  virtual QString name() const = 0;
  // The description; none or empty counts as none. Throws ScreenDescriptionError.
  virtual QCoro::Task<std::optional<QString>> describe(QString text) = 0;

  ScreenDescriptionBudget& budget() { return m_budget; }

 private:
  ScreenDescriptionBudget m_budget;
};

struct ScreenDescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Descriptions by an Anthropic model; only the recognised text is sent,
// never the picture.
// The key is read from the key store's `keyAccount` at the first description,
// off the interface's thread, and kept; a key that cannot be read leaves
// every frame undescribed.
class AnthropicScreenDescriber final : public ScreenDescriber {
 public:
  AnthropicScreenDescriber(QString keyAccount, QUrl endpoint, QString model = QStringLiteral("claude-haiku-5-5"));
  QString name() const override { return QStringLiteral("Anthropic"); }
  QCoro::Task<std::optional<QString>> describe(QString text) override;

 private:
  QCoro::Task<std::optional<QString>> apiKey();

  QString m_keyAccount;
  std::optional<QString> m_apiKey;
  bool m_keyMissing = false;  // the keyring answered that none is stored
  QUrl m_endpoint;
  QString m_model;
};

// The describer for a meeting whose notes `brain` writes: Anthropic's, when
// that is the provider, its address is safe for the key (https, or a
// loopback address) and the user allowed descriptions, which send the text
// read on screen to the provider. None otherwise. It asks the keyring
// nothing: its key is read when it first describes.
std::shared_ptr<ScreenDescriber> makeScreenDescriber(BrainKind brain);

// The frame's text as it goes into the prompt: its first 4000 characters,
// with every closing screen_text tag (any case, any white space inside)
// broken so the text cannot end its own quotation.
QString screenTextForPrompt(const QString& text);
// The Messages request body for a frame's text.
QByteArray screenDescriptionRequest(const QString& model, const QString& text);
// The description in a Messages reply: its text blocks run together,
// trimmed, at most 600 characters. Throws on a refusal or unreadable JSON.
QString screenDescriptionFromReply(const QByteArray& body);

}  // namespace brevio
