#include "platform/speech/engine/InferenceThreads.h"

#include "platform/core/UserDefaults.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <QThread>

#include <algorithm>

namespace brevio::whisper {

int inferenceThreadCount() {
  const qint64 stored = UserDefaults::standard().integer(QStringLiteral("whisperThreadCount"));
  if (stored > 0) return static_cast<int>(std::min<qint64>(stored, 256));
  return std::max(1, QThread::idealThreadCount());
}

void applyInferenceThreads(int threads) {
  setWorkerThreads(threads);
  keepBlasOnCallingThread();
}

}  // namespace brevio::whisper
