// Where close_range is refused, a forked child closes (or marks) only the
// descriptors the kernel lists as open, and loops over every number up to
// the limit only where that list cannot be read.

#include "platform/core/DescriptorRange.h"
#include "support/LandlockLayers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

// Each call of the child runs past this many numbers when it loops.
constexpr int kLoopedLimit = 1 << 20;
// No descriptor of the test is numbered this high: a call there is the loop's.
constexpr int kNothingHeldFrom = 1000;
// Kept below the first descriptor acted on.
constexpr int kKept = 5;
constexpr int kFirst = kKept + 1;

enum Outcome : int { passed = 0, keptOneWasTouched = 10, oneWasLeft = 11, setUpFailed = 12 };

struct Refusal {
  const char* name;
  int error;
};

// Descriptors spread from kFirst up to just below kNothingHeldFrom, more than
// one reading of the kernel's list holds, and one below kFirst.
class HeldDescriptors {
 public:
  HeldDescriptors() {
    const int file = ::open("/dev/null", O_RDONLY);
    for (int wanted = kFirst; wanted < kNothingHeldFrom - 10; wanted += 3) m_numbers.push_back(::fcntl(file, F_DUPFD, wanted));
    m_numbers.push_back(::fcntl(file, F_DUPFD, kNothingHeldFrom - 1));
    m_kept = ::dup2(file, kKept);
    if (file != kKept) ::close(file);
  }
  ~HeldDescriptors() {
    for (const int number : m_numbers) ::close(number);
    ::close(m_kept);
  }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;

  bool ready() const {
    for (const int number : m_numbers)
      if (number < kFirst || number >= kNothingHeldFrom) return false;
    return m_kept == kKept && m_numbers.size() > 300;
  }
  const std::vector<int>& numbers() const { return m_numbers; }

 private:
  std::vector<int> m_numbers;
  int m_kept = -1;
};

// Runs `act` in a forked child where close_range answers `error` and, unless
// `loopAllowed`, a call on a number nothing holds kills the child (SIGSYS);
// then `judge` gives the child's exit code. Only system calls in the child.
template <typename Act, typename Judge>
int statusOfChild(int error, bool loopAllowed, Act act, Judge judge) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!test::refuseSystemCall(SYS_close_range, error)) ::_exit(setUpFailed);
    if (!loopAllowed && !test::killOnDescriptorCallsFrom(kNothingHeldFrom)) ::_exit(setUpFailed);
    act();
    ::_exit(judge());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

std::string said(int status) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
    return "the child acted on a number nothing held: it looped over every number";
  if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case passed: return "passed";
    case keptOneWasTouched: return "the descriptor below the first was closed or marked";
    case oneWasLeft: return "a descriptor from the first up was left as it was";
    case setUpFailed: return "the child could not refuse the system calls";
  }
  return "the child exited with " + std::to_string(WEXITSTATUS(status));
}

bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) >= 0; }
bool closesOnExec(int descriptor) { return (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0; }

class DescriptorRangeWithoutCloseRange : public ::testing::TestWithParam<Refusal> {};

TEST_P(DescriptorRangeWithoutCloseRange, ClosesWhatTheKernelListsAsOpenAndTouchesNoOtherNumber) {
  const HeldDescriptors held;
  ASSERT_TRUE(held.ready());
  const int status = statusOfChild(
      GetParam().error, false, [] { closeDescriptorsFrom(kFirst, kLoopedLimit); },
      [&] {
        if (!isOpen(kKept)) return keptOneWasTouched;
        for (const int number : held.numbers())
          if (isOpen(number)) return oneWasLeft;
        return passed;
      });
  EXPECT_EQ(said(status), "passed");
}

TEST_P(DescriptorRangeWithoutCloseRange, MarksWhatTheKernelListsAsOpenAndTouchesNoOtherNumber) {
  const HeldDescriptors held;
  ASSERT_TRUE(held.ready());
  const int status = statusOfChild(
      GetParam().error, false, [] { closeOnExecFrom(kFirst, kLoopedLimit); },
      [&] {
        if (closesOnExec(kKept)) return keptOneWasTouched;
        for (const int number : held.numbers())
          if (!isOpen(number) || !closesOnExec(number)) return oneWasLeft;
        return passed;
      });
  EXPECT_EQ(said(status), "passed");
}

// No /proc to read (a sandbox without it): every number up to the limit is
// tried, and only up to it.
TEST_P(DescriptorRangeWithoutCloseRange, WhereTheListCannotBeOpenedEveryNumberUpToTheLimitIsTried) {
  const HeldDescriptors held;
  ASSERT_TRUE(held.ready());
  const int beyond = ::fcntl(kKept, F_DUPFD, kNothingHeldFrom + 10);
  ASSERT_GE(beyond, kNothingHeldFrom + 10);
  const auto withoutProc = [](auto call) {
    return [call] {
      if (!test::refuseSystemCall(SYS_openat, ENOENT) || !test::refuseSystemCall(SYS_open, ENOENT)) ::_exit(setUpFailed);
      call();
    };
  };
  const int closed = statusOfChild(
      GetParam().error, true, withoutProc([] { closeDescriptorsFrom(kFirst, kNothingHeldFrom); }),
      [&] {
        if (!isOpen(kKept) || !isOpen(beyond)) return keptOneWasTouched;
        for (const int number : held.numbers())
          if (isOpen(number)) return oneWasLeft;
        return passed;
      });
  EXPECT_EQ(said(closed), "passed") << "closing";
  const int marked = statusOfChild(
      GetParam().error, true, withoutProc([] { closeOnExecFrom(kFirst, kNothingHeldFrom); }),
      [&] {
        if (closesOnExec(kKept) || closesOnExec(beyond)) return keptOneWasTouched;
        for (const int number : held.numbers())
          if (!closesOnExec(number)) return oneWasLeft;
        return passed;
      });
  EXPECT_EQ(said(marked), "passed") << "marking";
  ::close(beyond);
}

INSTANTIATE_TEST_SUITE_P(Answers, DescriptorRangeWithoutCloseRange,
                         ::testing::Values(Refusal{"EPERM", EPERM}, Refusal{"ENOSYS", ENOSYS}),
                         [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brevio
