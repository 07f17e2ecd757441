// The threads a pass takes beside the machine's other work.
#include "platform/speech/engine/FreeCores.h"

#include <gtest/gtest.h>

#include <sched.h>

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

TEST(FreeCores, OthersCountOnTheseProcessorsByTheShareOfTheirBusyTimeThere) {
  const BusyTicks start{{100, 100, 100, 100}, 50};
  const struct {
    BusyTicks before;
    BusyTicks after;
    std::vector<int> processors;
    double share;
    const char* what;
  } cases[] = {
      {start, {{200, 200, 100, 100}, 50}, {2, 3}, 0, "the others busy only on processors this process may not use"},
      {start, {{200, 200, 200, 200}, 50}, {2, 3}, 0.5, "the others spread evenly over the machine"},
      {start, {{200, 200, 150, 100}, 100}, {2, 3}, 0, "the busy time there all this process's own"},
      {start, {{200, 200, 250, 100}, 100}, {2, 3}, 1.0 / 3, "this process's own time is not the others'"},
      {start, {{200, 200, 200, 200}, 50}, {0, 1, 2, 3}, 1, "every processor"},
      {start, {{100, 100, 100, 100}, 50}, {2, 3}, -1, "the others kept nothing busy"},
      {start, {{200, 200, 200, 200}, -1}, {2, 3}, -1, "this process's time could not be read"},
      {start, {{200, 200, 200}, 50}, {2}, -1, "a processor more or fewer between the readings"},
      {start, {{200, 200, -1, 200}, 50}, {2, 3}, 1.0 / 3, "a processor not listed in one reading is left out"},
      {start, {{200, 50, 200, 100}, 50}, {2}, 0.5, "a count that went back is none"},
  };
  for (const auto& c : cases) EXPECT_NEAR(othersShareOn(c.before, c.after, c.processors), c.share, 1e-9) << c.what;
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
