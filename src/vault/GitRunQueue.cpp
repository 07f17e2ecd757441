#include "vault/GitRunQueue.h"

#include <QString>

#include <atomic>

namespace brevio {

namespace {

std::atomic<int> waiting{0};

}  // namespace

SerialExecutor& gitRunQueue() {
  // Never destroyed: a run may still be going when the process exits, and the
  // strand cannot be drained once the application object is gone.
  static auto* executor = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.vaultgit"));
  return *executor;
}

void postWaitedForRun(std::function<void()> run) {
  ++waiting;
  gitRunQueue().post([run = std::move(run)] {
    --waiting;
    run();
  });
}

int runsWaiting() { return waiting; }

}  // namespace brevio
