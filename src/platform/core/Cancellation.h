#pragma once

#include <QMutex>

#include <functional>
#include <memory>
#include <vector>

namespace brevio {

// Cooperative cancellation: a source cancels, its tokens observe. Long work
// checks `isCancelled()` at its await points; sleeps and waits register a
// callback so they wake at once.
class CancellationToken {
 public:
  CancellationToken() = default;  // a token that is never cancelled

  bool isCancelled() const;
  // Runs `callback` once on cancellation (at once when already cancelled).
  // Returns an id for removeCallback; 0 for a token that can never cancel.
  quint64 onCancel(std::function<void()> callback) const;
  void removeCallback(quint64 id) const;

 private:
  friend class CancellationSource;
  struct State {
    QMutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks;
  };
  explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  std::shared_ptr<State> m_state;
};

class CancellationSource {
 public:
  CancellationSource();
  CancellationToken token() const { return CancellationToken(m_state); }
  void cancel();
  bool isCancelled() const;

 private:
  std::shared_ptr<CancellationToken::State> m_state;
};

}  // namespace brevio
