// The threads a pass takes beside the machine's other work.
#include "platform/speech/engine/FreeCores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <vector>

namespace brevio::engine {
namespace {

TEST(FreeCores, APassTakesTheCoresAFairShareGivesItButHalfAtLeast) {
  const struct {
    int asked;
    int cores;
    double others;
    int threads;
    const char* what;
  } cases[] = {
      {15, 15, 0, 15, "an idle machine: every core"},
      {8, 15, 0, 8, "never more than asked"},
      {15, 15, 1, 14, "one other thread running"},
      {15, 15, 5, 11, "a third of the cores busy"},
      {15, 15, 15, 8, "as many busy threads as cores: half"},
      {8, 15, 15, 8, "asked for 8 there: the same 8"},
      {15, 15, 45, 8, "three busy threads a core: half still"},
      {6, 15, 45, 6, "fewer asked than half"},
      {15, 16, 10000, 8, "a machine buried in work: half"},
      {0, 15, 0, 1, "at least one"},
      {4, 1, 0, 1, "one core"},
      {15, 15, -3, 15, "a count below zero is none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(threadsThatFit(c.asked, MachineLoad{c.cores, c.others}), c.threads) << c.what;
}

// Readings of four processors, each busy `usual` ticks at the usual
// priority and `lowered` at a lowered one, and this process's own ticks.
BusyTicks reading(std::vector<ProcessorTicks> processors, long long own, bool ownLowered = false) {
  return BusyTicks{std::move(processors), own, ownLowered};
}

TEST(FreeCores, OthersCountOnTheseProcessorsByTheShareOfTheirBusyTimeThereAtTheUsualPriority) {
  const BusyTicks start = reading({{100, 0}, {100, 0}, {100, 0}, {100, 0}}, 50);
  const BusyTicks startLowered = reading({{100, 0}, {100, 0}, {100, 0}, {100, 0}}, 50, true);
  const struct {
    BusyTicks before;
    BusyTicks after;
    std::vector<int> processors;
    double share;
    const char* what;
  } cases[] = {
      {start, reading({{200, 0}, {200, 0}, {100, 0}, {100, 0}}, 50), {2, 3}, 0,
       "the others busy only on processors this process may not use"},
      {start, reading({{200, 0}, {200, 0}, {200, 0}, {200, 0}}, 50), {2, 3}, 0.5, "the others spread evenly"},
      {start, reading({{200, 0}, {200, 0}, {150, 0}, {100, 0}}, 100), {2, 3}, 0,
       "the busy time there all this process's own"},
      {start, reading({{200, 0}, {200, 0}, {250, 0}, {100, 0}}, 100), {2, 3}, 1.0 / 3,
       "this process's own time is not the others'"},
      {start, reading({{200, 0}, {200, 0}, {200, 0}, {200, 0}}, 50), {0, 1, 2, 3}, 1, "every processor"},
      {start, reading({{100, 100}, {100, 100}, {100, 100}, {100, 100}}, 50), {0, 1, 2, 3}, 0,
       "every processor busy with lowered work only"},
      {start, reading({{150, 50}, {150, 50}, {150, 50}, {150, 50}}, 50), {0, 1, 2, 3}, 0.5,
       "half the others' work lowered"},
      {startLowered, reading({{100, 100}, {100, 100}, {100, 100}, {100, 100}}, 50, true), {0, 1, 2, 3}, 1,
       "lowered work beside a process lowered itself"},
      {startLowered, reading({{100, 100}, {100, 0}, {100, 150}, {100, 0}}, 100, true), {2, 3}, 0.5,
       "a lowered process's own time is not the others'"},
      {start, reading({{100, 0}, {100, 0}, {100, 0}, {100, 0}}, 50), {2, 3}, -1, "the others kept nothing busy"},
      {start, reading({{200, 0}, {200, 0}, {200, 0}, {200, 0}}, -1), {2, 3}, -1,
       "this process's time could not be read"},
      {start, reading({{200, 0}, {200, 0}, {200, 0}}, 50), {2}, -1, "a processor more or fewer between the readings"},
      {start, reading({{200, 0}, {200, 0}, {-1, 0}, {200, 0}}, 50), {2, 3}, 1.0 / 3,
       "a processor not listed in one reading is left out"},
      {start, reading({{200, 0}, {50, 0}, {200, 0}, {100, 0}}, 50), {2}, 0.5, "a count that went back is none"},
  };
  for (const auto& c : cases) EXPECT_NEAR(othersShareOn(c.before, c.after, c.processors), c.share, 1e-9) << c.what;
}

// The machine's count is read while this process's own threads change
// state: a pool's workers that spun after a job fall asleep during the
// look, or threads wake. Neither may count as another program's.
TEST(FreeCores, OwnThreadsThatFallAsleepOrWakeDuringTheLookAreNotCountedAsOthers) {
  struct Case {
    const char* what;
    std::vector<int> own;  // this process's running threads, read by read
    int machine;
    double others;
  };
  const std::vector<Case> cases = {
      {"workers asleep by the second read", {15, 1}, 16, 1},
      {"workers woken by the second read", {1, 15}, 16, 1},
      {"nothing changed", {4, 4}, 10, 6},
      {"the machine counted fewer than this process", {9, 9}, 5, 0},
      {"the machine does not say", {3, 3}, -1, -1},
  };
  for (const Case& c : cases) {
    size_t reads = 0;
    bool machineRead = false;
    const auto own = [&] {
      // Every look at this process's threads but the first comes after the machine's.
      EXPECT_EQ(machineRead, reads > 0) << c.what;
      return c.own[std::min(reads++, c.own.size() - 1)];
    };
    const auto machine = [&] {
      machineRead = true;
      return c.machine;
    };
    EXPECT_EQ(othersRunning(machine, own), c.others) << c.what;
  }
}

TEST(FreeCores, TheMachineLoadCountsTheCoresThisProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  const MachineLoad load = machineLoadNow();
  EXPECT_EQ(load.cores, CPU_COUNT(&set));
  EXPECT_GE(load.othersRunning, 0);
}

}  // namespace
}  // namespace brevio::engine
