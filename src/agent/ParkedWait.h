#pragma once

#include <coroutine>
#include <memory>

namespace brevio {

// A one-shot wake-up a coroutine parks on with `co_await wait`. fire() wakes
// it exactly once, later calls do nothing; the parked coroutine resumes from
// the event loop of the firing thread, never inside fire(), so whoever fires
// finishes its own work first. Awaiting an already fired wait does not park.
class ParkedWait {
 public:
  ParkedWait() : m_state(std::make_shared<State>()) {}

  bool fired() const { return m_state->fired; }
  void fire();

  bool await_ready() const noexcept { return m_state->fired; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->parked = handle; }
  void await_resume() const noexcept {}

 private:
  struct State {
    bool fired = false;
    std::coroutine_handle<> parked;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace brevio
