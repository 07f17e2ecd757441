// The processor's shutdown claim: counted while a stop is outstanding, and as
// abandoned when the stop ran past its deadline.

#include "audio/MixedAudioProcessorImpl.h"

namespace brevio {

using namespace mixed_audio;

bool MixedAudioProcessor::Impl::mayWaitFrom(Strand awaited) {
  if (mixQueue.isCurrent()) return mayWaitFor(Strand::mix, awaited);
  if (drainQueue.isCurrent()) return mayWaitFor(Strand::drain, awaited);
  if (currentEngineQueue()->isCurrent()) return mayWaitFor(Strand::engine, awaited);
  return true;
}

// ---- shutdown claim -------------------------------------------------------

void MixedAudioProcessor::Impl::claimShutdown() {
  std::scoped_lock guard(claimLock);
  if (claimHeld || claimReturned) return;
  claimHeld = true;
  std::scoped_lock counters(g_shutdownLock);
  g_outstandingShutdowns += 1;
}

void MixedAudioProcessor::Impl::abandonShutdown() {
  std::scoped_lock guard(claimLock);
  if (!claimHeld || claimReturned || claimAbandoned) return;
  claimAbandoned = true;
  std::scoped_lock counters(g_shutdownLock);
  g_abandonedShutdowns += 1;
}

void MixedAudioProcessor::Impl::returnShutdown() {
  std::scoped_lock guard(claimLock);
  if (!claimHeld || claimReturned) return;
  claimReturned = true;
  std::scoped_lock counters(g_shutdownLock);
  g_outstandingShutdowns -= 1;
  if (claimAbandoned) g_abandonedShutdowns -= 1;
}

}  // namespace brevio
