// The router's decisions: which reads count, which engine a take goes to,
// how the home engine moves, and how long a parked take may decode.
#include "dictation/engines/RoutePolicy.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using RoutePolicy::Decision;
using RoutePolicy::Vote;
using RoutePolicy::WindowRead;
using Route = DictationRouteSummary::Route;

WindowRead spoken(std::optional<double> p) { return {p, 2.0}; }

TEST(RoutePolicy, UsableReadsOfALongTakeAreTheSpokenOnes) {
  const QVector<WindowRead> mixed{{0.2, 0.1}, {0.97, 0.5}, {std::nullopt, 3.0}};
  EXPECT_EQ(RoutePolicy::usableReads(mixed, false), mixed);
  EXPECT_EQ(RoutePolicy::usableReads(mixed, true), (QVector<WindowRead>{{0.97, 0.5}, {std::nullopt, 3.0}}));
  const QVector<WindowRead> quiet{{0.2, 0.0}, {0.9, 0.45}};
  EXPECT_EQ(RoutePolicy::usableReads(quiet, true), quiet);
}

TEST(RoutePolicy, TheDecisionTable) {
  struct Case {
    const char* name;
    QVector<WindowRead> reads;
    qint64 samples;
    double held;
    bool loaded;
    float peak;
    HomeEngine home;
    Decision expected;
  };
  const HomeEngine parakeet = HomeEngine::Parakeet;
  const HomeEngine whisper = HomeEngine::Whisper;
  const double nan = std::nan("");
  const std::vector<Case> cases{
      {"confident parakeet", {spoken(0.97), spoken(0.96)}, 48000, 3.0, true, 0.5f, whisper,
       {Route::Parakeet, parakeet, Vote::confidentParakeet, 0.96, true}},
      {"short held abstains", {spoken(0.99)}, 12000, 0.9, true, 0.5f, whisper,
       {Route::AbstainHome, whisper, Vote::noVote, 0.99, false}},
      {"reader not loaded", {}, 48000, 3.0, false, 0.5f, parakeet, {Route::AbstainHome, parakeet, Vote::noVote, std::nullopt, true}},
      {"a failed read goes to whisper", {spoken(0.99), spoken(std::nullopt)}, 48000, 3.0, true, 0.5f, parakeet,
       {Route::Whisper, whisper, Vote::noVote, 0.99, false}},
      {"no reads abstain", {}, 48000, 3.0, true, 0.5f, parakeet, {Route::AbstainHome, parakeet, Vote::noVote, std::nullopt, true}},
      {"exactly 0.3 is whisper", {spoken(0.97), spoken(0.3)}, 48000, 3.0, true, 0.5f, parakeet,
       {Route::Whisper, whisper, Vote::confidentWhisper, 0.3, false}},
      {"uncertain short take", {spoken(0.97), spoken(0.6)}, 48000, 3.0, true, 0.5f, whisper,
       {Route::AbstainHome, whisper, Vote::uncertain, 0.6, false}},
      {"exactly 15 s is still short", {spoken(0.97), spoken(0.6)}, 240000, 15.0, true, 0.5f, parakeet,
       {Route::AbstainHome, parakeet, Vote::uncertain, 0.6, true}},
      {"a long take above 0.3 is parakeet", {spoken(0.97), spoken(0.6)}, 320000, 20.0, true, 0.5f, whisper,
       {Route::Parakeet, parakeet, Vote::confidentParakeet, 0.6, true}},
      {"NaN is uncertain", {spoken(0.97), spoken(nan)}, 48000, 3.0, true, 0.5f, parakeet,
       {Route::AbstainHome, parakeet, Vote::uncertain, 0.97, true}},
      {"a clipped take votes nothing", {spoken(0.97), spoken(0.96)}, 48000, 3.0, true, 1.2f, whisper,
       {Route::Parakeet, parakeet, Vote::noVote, 0.96, true}},
  };
  for (const Case& c : cases) {
    const Decision decision = RoutePolicy::decide(c.reads, c.samples, c.held, c.loaded, c.peak, c.home);
    EXPECT_EQ(decision.route, c.expected.route) << c.name;
    EXPECT_EQ(decision.engine, c.expected.engine) << c.name;
    EXPECT_EQ(decision.vote, c.expected.vote) << c.name;
    EXPECT_EQ(decision.liveTrusted, c.expected.liveTrusted) << c.name;
    EXPECT_EQ(decision.p.has_value(), c.expected.p.has_value()) << c.name;
    if (decision.p && c.expected.p) {
      EXPECT_DOUBLE_EQ(*decision.p, *c.expected.p) << c.name;
    }
  }
}

TEST(RoutePolicy, TheHomeEngineMovesAfterTwoConfidentTakesOrOneWhisperLanguage) {
  struct Case {
    const char* name;
    Vote vote;
    std::optional<double> p;
    std::optional<HomeEngine> detected;
    HomeEngine home;
    qint64 run;
    HomeEngine newHome;
    qint64 newRun;
  };
  const HomeEngine parakeet = HomeEngine::Parakeet;
  const HomeEngine whisper = HomeEngine::Whisper;
  const std::vector<Case> cases{
      {"first confident take", Vote::confidentParakeet, 0.97, std::nullopt, whisper, 0, whisper, 1},
      {"second confident take flips", Vote::confidentParakeet, 0.95, std::nullopt, whisper, 1, parakeet, 2},
      {"parakeet keeps counting", Vote::confidentParakeet, 0.99, std::nullopt, parakeet, 5, parakeet, 6},
      {"a long take's 0.6 resets", Vote::confidentParakeet, 0.6, std::nullopt, whisper, 1, whisper, 0},
      {"whisper language flips", Vote::confidentWhisper, 0.1, whisper, parakeet, 3, whisper, 0},
      {"parakeet languages keep home", Vote::confidentWhisper, 0.1, parakeet, parakeet, 3, parakeet, 0},
      {"nothing detected keeps home", Vote::confidentWhisper, 0.1, std::nullopt, parakeet, 3, parakeet, 0},
      {"uncertain resets", Vote::uncertain, 0.6, std::nullopt, parakeet, 4, parakeet, 0},
      {"no vote keeps all", Vote::noVote, std::nullopt, whisper, parakeet, 4, parakeet, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoutePolicy::nextHome(c.vote, c.p, c.detected, c.home, c.run), std::make_pair(c.newHome, c.newRun)) << c.name;
  }
}

TEST(RoutePolicy, TheHomeEngineLivesInTheDefaults) {
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/d.json"));
  UserDefaults::overrideStandard(&defaults);
  const HomeEngineStore store;
  EXPECT_EQ(store.read(), std::make_pair(HomeEngine::Parakeet, qint64(0)));
  store.write(HomeEngine::Whisper, 0);
  EXPECT_EQ(store.read(), std::make_pair(HomeEngine::Whisper, qint64(0)));
  EXPECT_EQ(defaults.string(QStringLiteral("dictationHomeEngine")), QStringLiteral("whisper"));
  defaults.set(QStringLiteral("dictationHomeEngine"), QStringLiteral("Whisper"));
  defaults.set(QStringLiteral("dictationHomeConfidentRun"), 3);
  EXPECT_EQ(store.read(), std::make_pair(HomeEngine::Parakeet, qint64(3))) << "an unknown engine reads as Parakeet";
  UserDefaults::overrideStandard(nullptr);
}

TEST(RoutePolicy, SummaryTextsBucketTheirEdges) {
  const auto text = [](std::optional<double> p, double held, std::optional<HomeEngine> flip) {
    return routeSummaryText(DictationRouteSummary{Route::Parakeet, HomeEngine::Parakeet, p, held, flip});
  };
  EXPECT_EQ(text(0.95, 1.0, std::nullopt), QStringLiteral("parakeet/p95+/1-3s/none"));
  EXPECT_EQ(text(0.3, 10.0, std::nullopt), QStringLiteral("parakeet/p30-/10s+/none"));
  EXPECT_EQ(text(0.97, 2.4, HomeEngine::Parakeet), QStringLiteral("parakeet/p95+/1-3s/to_parakeet"));
  EXPECT_EQ(text(std::nullopt, 0.5, std::nullopt), QStringLiteral("parakeet/none/<1s/none"));
  EXPECT_EQ(text(0.5, 3.0, HomeEngine::Whisper), QStringLiteral("parakeet/p30-95/3-10s/to_whisper"));
  EXPECT_EQ(routeSummaryText(std::nullopt), QStringLiteral("unrouted/none/none/none"));
}

TEST(ParkedTakeRules, TheDeadlineGrowsWithTheHold) {
  struct Case {
    double held;
    qint64 ms;
  };
  const std::vector<Case> cases{{0, 4000}, {-3, 4000}, {std::nan(""), 4000}, {10, 8000},
                                {90, 40000}, {95, 42000}, {120, 52000}, {365, 150000}, {1000, 150000}};
  for (const Case& c : cases) EXPECT_EQ(defaultParkedDeadline(c.held).count(), c.ms) << c.held;
}

}  // namespace
}  // namespace brevio
