#pragma once

#include "brain/BrainHttp.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace brevio {

// The part of the product a message is about.
enum class FeedbackSurface { dictation, meetings, general };
QString feedbackSurfaceRawValue(FeedbackSurface surface);

// The version, build and system version a message carries: "?" for what is
// unknown; the system version as major.minor.
struct FeedbackClientInfo {
  QString version;
  QString build;
  QString os;
  QJsonObject json() const;
};
FeedbackClientInfo feedbackClientInfo();

// A loose check that a reply can reach the address: no blanks inside, one
// "@" with something before it, and a domain whose last "." is not its first
// character and has at least two characters after it.
bool isPlausibleEmail(const QString& address);
// The line shown while the message is `excess` characters too long.
QString feedbackOverLimitText(qsizetype excess);

// The message the user writes to the developer, and its sending. Main thread
// only. The text and address stay in the form whatever the outcome.
class FeedbackForm : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kMessageLimit = 4000;
  static constexpr qsizetype kEmailLimit = 254;

  struct Failed {
    QString line;
    bool operator==(const Failed&) const = default;
  };
  struct Editing {
    bool operator==(const Editing&) const = default;
  };
  struct Sending {
    bool operator==(const Sending&) const = default;
  };
  struct Sent {
    bool operator==(const Sent&) const = default;
  };
  using Phase = std::variant<Failed, Editing, Sending, Sent>;

  struct EmailNote {
    QString line;
    bool problem = false;
  };

  // Where a message goes and with which credential; tests replace them.
  struct Services {
    std::function<std::optional<QUrl>()> endpoint;
    std::function<QCoro::Task<std::optional<QString>>()> token;
    std::function<void(const QString& token)> forgetToken;
    std::function<QCoro::Task<HttpResult>(HttpRequest)> send;
    static Services system();
  };

  explicit FeedbackForm(FeedbackSurface surface, QString email = {}, Services services = Services::system(),
                        QObject* parent = nullptr);

  QString message() const { return m_message; }
  QString email() const { return m_email; }
  void setMessage(const QString& message);
  void setEmail(const QString& email);
  const Phase& phase() const { return m_phase; }
  FeedbackSurface surface() const { return m_surface; }

  // The address messages go to: the relay's "feedback" path, only over
  // https (or to this computer); none while no relay address is set.
  std::optional<QUrl> endpoint() const;
  bool canSend() const;
  std::optional<QString> messageOverLimit() const;
  EmailNote emailNote() const;

  // The request body, as sent.
  QJsonObject body() const;
  QCoro::Task<void> send();

 Q_SIGNALS:
  void changed();

 private:
  void setPhase(Phase phase);
  QCoro::Task<std::optional<int>> post(QString token);

  FeedbackSurface m_surface;
  QString m_message;
  QString m_email;
  Phase m_phase = Editing{};
  Services m_services;
};

}  // namespace brevio
