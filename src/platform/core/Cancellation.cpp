#include "platform/core/Cancellation.h"

namespace brevio {

bool CancellationToken::isCancelled() const {
  if (!m_state) return false;
  QMutexLocker lock(&m_state->mutex);
  return m_state->cancelled;
}

quint64 CancellationToken::onCancel(std::function<void()> callback) const {
  if (!m_state) return 0;
  {
    QMutexLocker lock(&m_state->mutex);
    if (!m_state->cancelled) {
      const quint64 id = m_state->nextId++;
      m_state->callbacks.emplace_back(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

void CancellationToken::removeCallback(quint64 id) const {
  if (!m_state || id == 0) return;
  QMutexLocker lock(&m_state->mutex);
  std::erase_if(m_state->callbacks, [id](const auto& entry) { return entry.first == id; });
}

CancellationSource::CancellationSource() : m_state(std::make_shared<CancellationToken::State>()) {}

void CancellationSource::cancel() {
  std::vector<std::pair<quint64, std::function<void()>>> callbacks;
  {
    QMutexLocker lock(&m_state->mutex);
    if (m_state->cancelled) return;
    m_state->cancelled = true;
    callbacks.swap(m_state->callbacks);
  }
  for (auto& [id, callback] : callbacks) callback();
}

bool CancellationSource::isCancelled() const {
  QMutexLocker lock(&m_state->mutex);
  return m_state->cancelled;
}

}  // namespace brevio
