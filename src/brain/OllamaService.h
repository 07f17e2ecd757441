#pragma once

#include "brain/BrainError.h"
#include "platform/core/AsyncStream.h"
#include "platform/core/Cancellation.h"

#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace brevio {

// What the program knows about a local Ollama server apart from chatting with
// it: whether it runs, which models it holds, and pulling a model.
namespace OllamaService {

struct Detection {
  bool isRunning = false;
  QStringList models;  // in the server's order
  bool operator==(const Detection&) const = default;
  static Detection notRunning() { return {}; }
};

struct PullProgress {
  QString status;
  std::optional<qint64> completed;
  std::optional<qint64> total;
  bool operator==(const PullProgress&) const = default;
  // "Pulling manifest", or "Downloading · 1.2 GB of 2 GB" when sizes are known.
  QString label() const;
};

struct PullFailure {
  QString message;
  bool operator==(const PullFailure&) const = default;
};

// The user default holding the server's base address (loopback port 11434
// when unset).
inline constexpr char kOllamaBaseURLKey[] = "ollamaBaseURL";
QUrl defaultEndpoint();
QUrl downloadPage();

// Never fails: anything but a readable model list is "not running". Gives up
// after 3 s without an answer, 5 s in all.
QCoro::Task<Detection> detect(QUrl base);

// The wanted name matches an installed one when both name the same tag, an
// untagged name standing for ":latest": "llama3.2" matches "llama3.2:latest"
// but not "llama3.2:70b", which is another download. Letter case is ignored.
bool hasModel(const QString& wanted, const QStringList& installed);

std::optional<QStringList> modelNames(const QByteArray& tagsBody);

// One line of a pull: progress, a failure, or nothing (blank, not JSON, no status).
std::variant<std::monostate, PullProgress, PullFailure> parsePullLine(const QString& line);

// A running pull: progress values in order, then the end, normal or failed.
// Dropping the last copy of the stream cancels the download.
class PullStream {
 public:
  // A progress value, or the failure that ends the pull.
  struct Event {
    std::optional<PullProgress> progress;
    std::optional<PullFailure> pullFailure;
    std::optional<BrainError> error;
  };
  QCoro::Task<std::optional<PullProgress>> next();
  // Stops the download now, also while a copy is being awaited.
  void cancel() { m_shared->cancellation.cancel(); }
  // After next() gave nothing: why the pull failed, if it did. A PullFailure,
  // or the HTTP or transport error.
  const std::optional<std::variant<PullFailure, BrainError>>& failure() const { return m_shared->failure; }

 private:
  friend PullStream pull(const QString&, QUrl);
  struct Shared {
    AsyncStream<Event> events{StreamBuffering::Unbounded};
    CancellationSource cancellation;
    std::optional<std::variant<PullFailure, BrainError>> failure;
    bool ended = false;
    ~Shared() { cancellation.cancel(); }
  };
  explicit PullStream(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
  std::shared_ptr<Shared> m_shared;
};

PullStream pull(const QString& model, QUrl base);

}  // namespace OllamaService

}  // namespace brevio
