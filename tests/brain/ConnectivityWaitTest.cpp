#include "brain/ConnectivityWait.h"
#include "brain/BrainTestSupport.h"

#include <QNetworkInformation>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// A monitor the test drives: it reports `initial` right after start, then
// whatever the test sends.
class ScriptedPathMonitor final : public NetworkPathMonitor {
 public:
  struct Shared {
    std::function<void(bool)> report;
    std::optional<bool> initial;
    int starts = 0;
  };
  explicit ScriptedPathMonitor(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
  ~ScriptedPathMonitor() override { m_shared->report = nullptr; }
  void start(std::function<void(bool)> onUpdate) override {
    ++m_shared->starts;
    m_shared->report = onUpdate;
    if (m_shared->initial) onUpdate(*m_shared->initial);
  }

 private:
  std::shared_ptr<Shared> m_shared;
};

class ConnectivityWaitTest : public ::testing::Test {
 protected:
  ConnectivityWaitTest() {
    ConnectivityWait::setMonitorFactory([shared = path] { return std::make_unique<ScriptedPathMonitor>(shared); });
  }
  ~ConnectivityWaitTest() override { ConnectivityWait::setMonitorFactory(nullptr); }

  // Starts a wait and returns where its result will appear.
  std::shared_ptr<std::optional<bool>> start(Milliseconds limit, Milliseconds grace, CancellationToken token = {}) {
    auto result = std::make_shared<std::optional<bool>>();
    test::detail::storeResult(ConnectivityWait::wait(limit, grace, token), result);
    settle();
    return result;
  }
  static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedPathMonitor::Shared> path = std::make_shared<ScriptedPathMonitor::Shared>();
};

TEST_F(ConnectivityWaitTest, OnlineAtTheCallAnswersTrueAfterTheGracePause) {
  path->initial = true;
  const auto result = start(180s, 2s);
  EXPECT_FALSE(result->has_value());
  clock->advance(1999ms);
  settle();
  EXPECT_FALSE(result->has_value());
  clock->advance(1ms);
  settle();
  EXPECT_EQ(*result, true);
}

TEST_F(ConnectivityWaitTest, OfflineForTheWholeLimitAnswersFalseAtTheLimit) {
  path->initial = false;
  const auto result = start(180s, 2s);
  clock->advance(179s);
  settle();
  EXPECT_FALSE(result->has_value());
  clock->advance(1s);
  settle();
  EXPECT_EQ(*result, false);
}

TEST_F(ConnectivityWaitTest, ComingOnlineBeforeTheLimitAnswersTrue) {
  path->initial = false;
  const auto result = start(3600s, 2s);
  clock->advance(600s);
  path->report(false);
  path->report(true);
  path->report(true);
  path->report(false);
  settle();
  clock->advance(2s);
  settle();
  EXPECT_EQ(*result, true);
}

TEST_F(ConnectivityWaitTest, CancellingWhileWaitingAnswersFalsePromptly) {
  path->initial = false;
  CancellationSource source;
  const auto result = start(3600s, 2s, source.token());
  source.cancel();
  settle();
  EXPECT_EQ(*result, false);
}

TEST_F(ConnectivityWaitTest, CancellingDuringTheGracePauseAnswersFalse) {
  path->initial = true;
  CancellationSource source;
  const auto result = start(180s, 2s, source.token());
  clock->advance(1s);
  source.cancel();
  settle();
  EXPECT_EQ(*result, false);

  CancellationSource already;
  already.cancel();
  EXPECT_EQ(*start(180s, 2s, already.token()), false);
}

TEST_F(ConnectivityWaitTest, AWaitWithoutAnyMonitorAnswerStillEndsAtItsLimit) {
  const auto result = start(10s, 2s);
  clock->advance(10s);
  settle();
  EXPECT_EQ(*result, false);
}

TEST(SystemNetworkPath, AMachineThatCannotTellCountsAsOnline) {
  // Whatever backend this machine has, the first report must come, and
  // "unknown" reads as reachable; only a definite offline state says false.
  SystemNetworkPathMonitor monitor;
  std::optional<bool> first;
  monitor.start([&first](bool satisfied) {
    if (!first) first = satisfied;
  });
  QDeadlineTimer deadline(2000);
  while (!first && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(first.has_value());
  // What the machine itself says: online or unknown is usable, any narrower
  // state (disconnected, local network only, a captive site) is not.
  QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  const QNetworkInformation* information = QNetworkInformation::instance();
  const auto reachability = information ? information->reachability() : QNetworkInformation::Reachability::Unknown;
  EXPECT_EQ(*first, reachability == QNetworkInformation::Reachability::Online ||
                        reachability == QNetworkInformation::Reachability::Unknown)
      << "reachability " << int(reachability);
}

}  // namespace
}  // namespace brevio
