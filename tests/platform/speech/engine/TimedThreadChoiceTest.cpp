// The threads for a repeated short run: every count tried, then the fastest
// kept, the others tried again now and then, so the choice follows the
// machine as its other work comes and goes.
#include "platform/speech/engine/TimedThreadChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace brevio::engine {
namespace {

// Runs `runs` choices, each taking what `seconds` says of its count; the
// counts chosen, in order.
std::vector<int> chosen(TimedThreadChoice& choice, int most, int runs, const std::map<int, double>& seconds) {
  std::vector<int> counts;
  for (int run = 0; run < runs; ++run) {
    const int threads = choice.next(most);
    counts.push_back(threads);
    choice.took(threads, seconds.at(threads));
  }
  return counts;
}

TEST(TimedThreadChoice, TriesEveryCountOnceTheMostFirst) {
  for (const auto& [most, expected] : {std::pair{8, std::vector<int>{8, 4, 2, 1}}, std::pair{15, std::vector<int>{15, 7, 3, 1}},
                                       std::pair{1, std::vector<int>{1}}, std::pair{0, std::vector<int>{1}}}) {
    TimedThreadChoice choice;
    std::map<int, double> seconds;
    for (const int count : expected) seconds[count] = 1.0;
    EXPECT_EQ(chosen(choice, most, static_cast<int>(expected.size()), seconds), expected) << most;
  }
}

// Beside busy programs one thread ran fastest: it is chosen, but for a try
// of each other count in turn every kTryEvery runs.
TEST(TimedThreadChoice, KeepsTheFastestAndTriesTheOthersInTurn) {
  TimedThreadChoice choice;
  const std::map<int, double> seconds{{8, 3.0}, {4, 2.5}, {2, 2.0}, {1, 1.0}};
  chosen(choice, 8, 4, seconds);
  const int runs = 6 * TimedThreadChoice::kTryEvery;
  const std::vector<int> counts = chosen(choice, 8, runs, seconds);
  std::map<int, int> times;
  for (const int count : counts) ++times[count];
  EXPECT_EQ(times[1], runs - 6);
  EXPECT_EQ(times[8] + times[4] + times[2], 6);
  EXPECT_EQ(times[8], 2);
  EXPECT_EQ(times[4], 2);
  EXPECT_EQ(times[2], 2);
}

// Once the machine quiets down, the tries find the count that became the
// fastest, and the choice moves to it.
TEST(TimedThreadChoice, FollowsTheMachineAsItChanges) {
  TimedThreadChoice choice;
  chosen(choice, 8, 4 + 4 * TimedThreadChoice::kTryEvery, {{8, 3.0}, {4, 2.5}, {2, 2.0}, {1, 1.0}});
  const std::vector<int> later = chosen(choice, 8, 12 * TimedThreadChoice::kTryEvery, {{8, 0.25}, {4, 0.4}, {2, 0.6}, {1, 1.0}});
  // The last rounds keep to eight threads but for their tries of the others.
  const auto last = later.end() - 2 * TimedThreadChoice::kTryEvery;
  EXPECT_EQ(std::count(last, later.end(), 8), 2 * TimedThreadChoice::kTryEvery - 2);
}

// Fewer threads allowed (the pool fitted down to the free cores) bring
// counts of their own, each tried before it is judged.
TEST(TimedThreadChoice, TriesTheCountsOfALowerCeiling) {
  TimedThreadChoice choice;
  chosen(choice, 8, 4, {{8, 1.0}, {4, 2.0}, {2, 2.0}, {1, 2.0}});
  EXPECT_EQ(choice.next(6), 6);
  choice.took(6, 0.5);
  EXPECT_EQ(choice.next(6), 3);
  choice.took(3, 0.9);
  EXPECT_EQ(choice.next(6), 6);
}

}  // namespace
}  // namespace brevio::engine
