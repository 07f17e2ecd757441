#include "platform/speech/engine/InferenceThreads.h"

#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <QThread>

#include <algorithm>

namespace brevio::engine {

int inferenceThreadCount(long long asked) {
  if (asked > 0) return static_cast<int>(std::min<long long>(asked, 256));
  return std::max(1, QThread::idealThreadCount());
}

void applyInferenceThreads(int threads) {
  setWorkerThreads(threads);
  keepBlasOnCallingThread();
}

}  // namespace brevio::engine
