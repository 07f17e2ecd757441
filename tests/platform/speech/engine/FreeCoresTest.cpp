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
