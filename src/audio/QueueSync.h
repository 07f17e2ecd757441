#pragma once

#include <future>
#include <type_traits>

#include "platform/core/SerialExecutor.h"

namespace brevio {

// Runs `work` on the strand and waits for it, like a synchronous dispatch.
// On the strand itself it runs at once. Waits between the audio strands go
// one way only (engine, then drain, then mix), so this never deadlocks.
template <typename Work>
auto runSync(SerialExecutor& executor, Work&& work) -> std::invoke_result_t<Work> {
  using Result = std::invoke_result_t<Work>;
  if (executor.isCurrent()) return work();
  std::packaged_task<Result()> task(std::forward<Work>(work));
  auto future = task.get_future();
  executor.post([&task] { task(); });
  return future.get();
}

}  // namespace brevio
