#include "platform/core/SharedTask.h"

namespace brevio {

namespace {
struct YieldAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    postTo(threadContext(), [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<void> yieldOnce() { co_await YieldAwaiter{}; }

}  // namespace brevio
