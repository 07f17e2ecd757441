#include "speech/whisper/ModelLoadCoordinator.h"

#include "platform/core/Log.h"

#include <QCoreApplication>

namespace brevio {

BREVIO_LOG_CATEGORY(lcModelLoad, "ModelLoad")

namespace {
ModelLoadCoordinator* g_override = nullptr;
bool g_gpuPipeFailed = false;
}  // namespace

QString rawValue(PipeCompute compute) {
  return compute == PipeCompute::gpu ? QStringLiteral("gpu") : QStringLiteral("ane");
}

ModelLoadCoordinator& ModelLoadCoordinator::shared() {
  if (g_override) return *g_override;
  static ModelLoadCoordinator* instance = new ModelLoadCoordinator;
  return *instance;
}

void ModelLoadCoordinator::overrideShared(ModelLoadCoordinator* coordinator) { g_override = coordinator; }

QCoro::Task<bool> ModelLoadCoordinator::claimSlot(QString variant, SlotPurpose purpose, CancellationToken token) {
  if (purpose == SlotPurpose::load) {
    m_pendingBuilds[variant] += 1;
    while (m_loading.contains(variant)) {
      AsyncGate<Unit> gate;
      m_waiting[variant].push_back(gate);
      co_await gate.wait();
    }
    m_pendingBuilds[variant] = std::max(0, m_pendingBuilds.value(variant, 1) - 1);
    m_loading.insert(variant);
    co_return true;
  }
  while (true) {
    if (token.isCancelled()) co_return false;
    if (m_upgradesDeferred || m_loading.contains(variant) || m_pendingBuilds.value(variant, 0) > 0) {
      AsyncGate<Unit> gate;
      m_waitingUpgrades[variant].push_back(gate);
      co_await gate.wait();
      continue;
    }
    if (m_lastRelease.contains(variant)) {
      const Milliseconds quiet(static_cast<qint64>(m_quietPeriod * 1000));
      const Milliseconds remaining = quiet - (Clock::shared().monotonic() - m_lastRelease.value(variant));
      if (remaining.count() > 0) {
        co_await Clock::shared().sleep(remaining, token);
        continue;
      }
    }
    m_loading.insert(variant);
    co_return true;
  }
}

std::optional<PipeCompute> ModelLoadCoordinator::decidedCompute(const QString& variant) const {
  const auto found = m_winner.constFind(variant);
  if (found == m_winner.constEnd()) return std::nullopt;
  return found.value();
}

int ModelLoadCoordinator::buildCount(const QString& variant) const { return m_builds.value(variant, 0); }

void ModelLoadCoordinator::recordPipeline(const QString& variant, std::optional<PipeCompute> compute,
                                          std::optional<bool> built) {
  const bool counted = built ? *built : compute.has_value();
  if (counted) m_builds[variant] += 1;
  if (compute && !m_winner.contains(variant)) {
    m_winner.insert(variant, *compute);
    qCInfo(lcModelLoad).noquote()
        << QStringLiteral("model pipeline decided for %1: [%2]").arg(variant, rawValue(*compute));
  }
  m_loading.remove(variant);
  m_lastRelease[variant] = Clock::shared().monotonic();
  for (AsyncGate<Unit>& gate : m_waiting.take(variant)) gate.open(Unit{});
  for (AsyncGate<Unit>& gate : m_waitingUpgrades.take(variant)) gate.open(Unit{});
}

void ModelLoadCoordinator::recordLoadFailure(const QString& variant, std::optional<QString> reason) {
  if (reason && !reason->trimmed().isEmpty())
    m_loadFailures.insert(variant, reason->trimmed());
  else
    m_loadFailures.remove(variant);
}

std::optional<QString> ModelLoadCoordinator::loadFailure(const QString& variant) const {
  const auto found = m_loadFailures.constFind(variant);
  if (found == m_loadFailures.constEnd()) return std::nullopt;
  return *found;
}

void ModelLoadCoordinator::deferUpgrades(bool deferred) {
  m_upgradesDeferred = deferred;
  if (deferred) return;
  const auto waiting = std::exchange(m_waitingUpgrades, {});
  for (const auto& gates : waiting)
    for (AsyncGate<Unit> gate : gates) gate.open(Unit{});
}

bool gpuPipeFailed() { return g_gpuPipeFailed; }

void resetGpuPipeFailedForTesting() { g_gpuPipeFailed = false; }

void reportGpuPipeFailure(const QString& variant, const QString& error) {
  qCWarning(lcModelLoad).noquote() << QStringLiteral("gpu pipe for %1 failed: %2").arg(variant, error);
  postTo(QCoreApplication::instance(), [] { g_gpuPipeFailed = true; });
}

}  // namespace brevio
