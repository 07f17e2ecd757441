#include "platform/speech/engine/MemoryShortNotice.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

namespace brevio::engine {

MemoryShortNotice& MemoryShortNotice::shared() {
  static MemoryShortNotice* notice = [] {
    auto* made = new MemoryShortNotice();
    if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return *notice;
}

void MemoryShortNotice::refused(const QString& model, const QString& sentence) {
  {
    const QMutexLocker lock(&m_mutex);
    const auto found = m_refusals.find(model);
    if (found != m_refusals.end() && found->second.second == sentence) return;
    m_refusals[model] = {++m_arrivals, sentence};
  }
  announce();
}

void MemoryShortNotice::loaded(const QString& model) {
  {
    const QMutexLocker lock(&m_mutex);
    if (m_refusals.erase(model) == 0) return;
  }
  announce();
}

bool MemoryShortNotice::refuses(const QString& model) const {
  const QMutexLocker lock(&m_mutex);
  return m_refusals.count(model) != 0;
}

std::optional<QString> MemoryShortNotice::text() const {
  const QMutexLocker lock(&m_mutex);
  const std::pair<quint64, QString>* newest = nullptr;
  for (const auto& [model, refusal] : m_refusals)
    if (!newest || refusal.first > newest->first) newest = &refusal;
  return newest ? std::optional(newest->second) : std::nullopt;
}

void MemoryShortNotice::announce() {
  postTo(this, [this] { Q_EMIT changed(); });
}

}  // namespace brevio::engine
