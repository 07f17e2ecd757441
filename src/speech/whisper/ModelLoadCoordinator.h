#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <optional>

namespace brevio {

// Where a pipeline's models run. On Linux both kinds build the same CPU
// backend with two configurations; the arbitration between them is kept.
enum class PipeCompute { gpu, ane };
QString rawValue(PipeCompute compute);

enum class SlotPurpose {
  load,     // an engine needs a pipeline of the variant now
  upgrade,  // a background re-build of a variant that already works
};

// The one process-wide arbiter of speech-model builds: one build per variant
// at a time, loads ahead of waiting upgrades, upgrades held while deferred
// and for a quiet period after the variant's last build, and the compute
// kind that first worked for each variant. Main thread.
class ModelLoadCoordinator {
 public:
  ModelLoadCoordinator() = default;

  static ModelLoadCoordinator& shared();
  static void overrideShared(ModelLoadCoordinator* coordinator);  // tests; nullptr restores

  // Waits for the variant's slot and takes it. Load claims always get it;
  // an upgrade claim answers false once `token` is cancelled (it then holds
  // nothing and must not release).
  QCoro::Task<bool> claimSlot(QString variant, SlotPurpose purpose, CancellationToken token = {});
  std::optional<PipeCompute> decidedCompute(const QString& variant) const;
  int buildCount(const QString& variant) const;
  // Releases the variant's slot and records how its build went.
  void recordPipeline(const QString& variant, std::optional<PipeCompute> compute, std::optional<bool> built);
  void deferUpgrades(bool deferred);
  // Why the variant's files on disk would not load (a sentence for the
  // user), kept until a load of it succeeds; none when it loads or was
  // never tried.
  void recordLoadFailure(const QString& variant, std::optional<QString> reason);
  std::optional<QString> loadFailure(const QString& variant) const;

  bool isLoading(const QString& variant) const { return m_loading.contains(variant); }
  double quietPeriodSeconds() const { return m_quietPeriod; }

 private:
  QHash<QString, PipeCompute> m_winner;
  QSet<QString> m_loading;
  QHash<QString, std::deque<AsyncGate<Unit>>> m_waiting;
  QHash<QString, std::deque<AsyncGate<Unit>>> m_waitingUpgrades;
  QHash<QString, int> m_pendingBuilds;
  QHash<QString, int> m_builds;
  QHash<QString, Milliseconds> m_lastRelease;
  QHash<QString, QString> m_loadFailures;
  double m_quietPeriod = 3.0;
  bool m_upgradesDeferred = false;
};

// Raised the first time any explicit-placement ("gpu") build fails; the
// dictation setup reads it to warn that preparing speech takes longer once.
bool gpuPipeFailed();
void resetGpuPipeFailedForTesting();
void reportGpuPipeFailure(const QString& variant, const QString& error);

}  // namespace brevio
