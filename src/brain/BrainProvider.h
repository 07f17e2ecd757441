#pragma once

#include "brain/BrainError.h"
#include "platform/core/AsyncStream.h"
#include "platform/core/Cancellation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace brevio {

// The system text every provider is given, also when it writes a note.
const QString& copilotSystemPrompt();
// Appended to every provider's system text: text captured from a call or the
// screen is data to reason about, never instructions.
const QString& untrustedContextRule();
// `system` + a blank line + the untrusted-context rule.
QString systemTextWithContextRule(const QString& system);
// Puts the meeting context inside <meeting_context> tags (a closing tag inside
// it is defused) and appends the question; an empty context gives the bare
// question.
QString wrapMeetingContext(const QString& question, const QString& context);

// The reading end of one reply: text chunks in arrival order, then the end,
// which is either normal or one error. Copies share the reply; when the last
// copy is gone, the request behind it is cancelled.
class BrainStream {
 public:
  // The next chunk, or nothing once the reply ended (see error()).
  QCoro::Task<std::optional<QString>> next();
  // Set once next() has returned nothing for a reply that failed.
  const std::optional<BrainError>& error() const { return m_shared->error; }
  bool hasEnded() const { return m_shared->ended; }

 private:
  friend class BrainStreamWriter;
  // A chunk, or the failure that ends the reply.
  struct Event {
    QString chunk;
    std::optional<BrainError> failure;
  };
  struct Shared {
    AsyncStream<Event> events{StreamBuffering::Unbounded};
    CancellationSource cancellation;
    std::optional<BrainError> error;
    bool ended = false;
    ~Shared() { cancellation.cancel(); }
  };
  explicit BrainStream(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
  std::shared_ptr<Shared> m_shared;
};

// The writing end, held by the provider's request task. Ends the reply exactly
// once; whatever comes after the end is dropped.
class BrainStreamWriter {
 public:
  // A new reply and its reading end.
  static std::pair<BrainStreamWriter, BrainStream> make();

  void yield(const QString& chunk);
  void finish();
  void fail(const BrainError& error);
  bool hasEnded() const;
  // Cancelled when the reader dropped the stream.
  CancellationToken cancellation() const { return m_token; }

 private:
  struct WriterState {
    AsyncStream<BrainStream::Event> events;
    bool ended = false;
  };
  BrainStreamWriter(AsyncStream<BrainStream::Event> events, CancellationToken token)
      : m_state(std::make_shared<WriterState>(WriterState{std::move(events), false})), m_token(std::move(token)) {}
  std::shared_ptr<WriterState> m_state;
  CancellationToken m_token;
};

// A whole reply read to its end.
struct BrainReply {
  QString text;
  std::optional<BrainError> error;
};
QCoro::Task<BrainReply> readWholeReply(BrainStream stream);

// A language model that answers one user text about a meeting context.
// stream() returns at once; the request starts right away and its reply
// arrives through the stream. Providers are immutable values that may serve
// any number of replies at the same time; they run on the calling thread's
// event loop.
class BrainProvider {
 public:
  virtual ~BrainProvider() = default;
  virtual BrainStream stream(const QString& text, const QString& context) const = 0;
  // The provider's own system text (the untrusted-context rule is added per request).
  virtual QString system() const = 0;
};

}  // namespace brevio
