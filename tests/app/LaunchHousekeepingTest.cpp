#include "app/LaunchHousekeeping.h"
#include "library/window/LibraryWindow.h"
#include "onboarding/OnboardingOverlay.h"
#include "panel/BrevioModel.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/GlobalShortcuts.h"
#include "screen/ScreenContextResume.h"
#include "ui/SettingsPage.h"

#include <QFile>
#include <QMutex>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

class LaunchHousekeepingTest : public testing::Test {
 protected:
  void SetUp() override {
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* key : {kDidOnboardKey, kScreenContextResumeSettingsAtKey, kScreenContextResumeSettingsOffsetKey,
                            kScreenContextResumeLibraryAtKey})
      defaults.remove(QLatin1String(key));
    defaults.remove(GlobalShortcuts::storageKey(QLatin1String(kToggleBrevioShortcut)));
    SettingsPage::pendingOffsets().clear();
    pendingSettingsTab().reset();
  }

  void record(const QString& call) {
    QMutexLocker lock(&mutex);
    calls.append(call);
  }
  QStringList recorded() {
    QMutexLocker lock(&mutex);
    return calls;
  }
  QStringList recordedAndClear() {
    QMutexLocker lock(&mutex);
    return std::exchange(calls, {});
  }

  LaunchHousekeeping::Services services() {
    LaunchHousekeeping::Services s;
    s.unfinishedSession = [this] { return session; };
    s.recoveryAttempts = [this](const QString&) { return attempts; };
    s.countRecoveryAttempt = [this](const QString& folder) {
      record(QStringLiteral("countAttempt ") + folder);
      return countWrites;
    };
    s.sweepStaging = [this] { record(QStringLiteral("sweepStaging")); };
    s.drainImports = [this] { record(QStringLiteral("drainImports")); };
    s.showLibrary = [this] { record(QStringLiteral("showLibrary")); };
    s.showLibrarySettings = [this] {
      record(QStringLiteral("showLibrarySettings ") +
             (pendingSettingsTab() == SettingsTab::General ? QStringLiteral("general") : QStringLiteral("other")));
    };
    s.toggleFromShortcut = [this] { record(QStringLiteral("toggle")); };
    s.noteTextsOfKnownVaults = [this]() -> std::optional<QStringList> {
      record(QStringLiteral("noteTexts"));
      return noteTexts;
    };
    s.sweepAtLaunch = [this](const QStringList& texts) { record(QStringLiteral("sweepAtLaunch %1").arg(texts.size())); };
    s.ensureVaultDoc = [this] { record(QStringLiteral("vaultDoc")); };
    s.expireRecordings = [this]() -> QCoro::Task<void> {
      record(QStringLiteral("expireRecordings"));
      co_return;
    };
    s.sweepScreenContext = [this]() -> QCoro::Task<void> {
      record(QStringLiteral("sweepScreenContext"));
      co_return;
    };
    return s;
  }

  std::unique_ptr<LaunchHousekeeping> make() {
    auto housekeeping = std::make_unique<LaunchHousekeeping>(model, shortcuts, services());
    QObject::connect(housekeeping.get(), &LaunchHousekeeping::housekeepingFinished, [this] { finished = true; });
    return housekeeping;
  }
  void waitForHousekeeping() { ASSERT_TRUE(QTest::qWaitFor([this] { return finished; }, 10000)); }
  // The wait for a resumed note starts once the strand has removed the old
  // log, and other timers (a settings file's late look) may be pending first.
  void waitForTheNotePoll() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return clock->hasTimerDueIn(LaunchHousekeeping::kNoteWorkPoll); }, 10000))
        << "polling the note";
  }

  static MeetingRecovery::Session unfinished() {
    RecoveryMeta meta;
    meta.startedAt = QDateTime(QDate(2026, 3, 1), QTime(14, 0), Qt::UTC);
    meta.title = QStringLiteral("Weekly sync");
    return {meta, QStringLiteral("/recovery/1772373600000")};
  }

  ScopedVirtualClock clock;
  BrevioModel model;
  GlobalShortcuts shortcuts{QString()};
  QMutex mutex;
  QStringList calls;
  bool finished = false;

  std::optional<MeetingRecovery::Session> session;
  qint64 attempts = 0;
  bool countWrites = true;
  std::optional<QStringList> noteTexts = QStringList{QStringLiteral("a"), QStringLiteral("b")};
};

TEST_F(LaunchHousekeepingTest, WithNothingLeftOverTidiesUpInOrder) {
  UserDefaults::standard().set(QLatin1String(kDidOnboardKey), true);
  QFile diagLog(LaunchHousekeeping::diagLogPath());
  ASSERT_TRUE(diagLog.open(QIODevice::WriteOnly));
  diagLog.close();

  auto housekeeping = make();
  housekeeping->run();
  waitForHousekeeping();
  EXPECT_EQ(recorded(), (QStringList{"sweepStaging", "drainImports", "noteTexts", "sweepAtLaunch 2", "expireRecordings",
                                     "sweepScreenContext", "vaultDoc"}));
  EXPECT_FALSE(QFile::exists(LaunchHousekeeping::diagLogPath()));
  EXPECT_FALSE(model.pendingRecovery());
}

TEST_F(LaunchHousekeepingTest, WithoutOnboardingNoImportsAndAnUnjudgedVaultIsNotSwept) {
  noteTexts = std::nullopt;
  auto housekeeping = make();
  housekeeping->run();
  waitForHousekeeping();
  EXPECT_EQ(recorded(),
            (QStringList{"sweepStaging", "noteTexts", "expireRecordings", "sweepScreenContext", "vaultDoc"}));
}

// Real services hold things like guarded pointers; the housekeeping's copies
// of them must be released exactly once.
TEST_F(LaunchHousekeepingTest, ServicesHoldingResourcesAreReleasedOnce) {
  auto resource = std::make_shared<int>(0);
  {
    LaunchHousekeeping::Services held = services();
    for (std::function<void()>* hook : {&held.sweepStaging, &held.ensureVaultDoc})
      *hook = [resource, inner = *hook] { inner(); };
    held.sweepAtLaunch = [resource, inner = held.sweepAtLaunch](const QStringList& texts) { inner(texts); };
    LaunchHousekeeping housekeeping(model, shortcuts, std::move(held));
    QObject::connect(&housekeeping, &LaunchHousekeeping::housekeepingFinished, [this] { finished = true; });
    housekeeping.run();
    waitForHousekeeping();
    clock->advance(LaunchHousekeeping::kRetentionInterval);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(resource.use_count(), 1);
  EXPECT_TRUE(recorded().contains(QStringLiteral("vaultDoc")));
}

struct RecoveryCase {
  const char* name;
  bool onboarded;
  qint64 attempts;
  bool countWrites;
  bool counted;
  bool resumed;
};

class RecoveryOffer : public LaunchHousekeepingTest, public testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryOffer, OffersAlwaysAndResumesOnlyTheFirstTwoTimes) {
  const RecoveryCase& c = GetParam();
  UserDefaults::standard().set(QLatin1String(kDidOnboardKey), c.onboarded);
  session = unfinished();
  attempts = c.attempts;
  countWrites = c.countWrites;
  int recovered = 0;
  model.setOnRecoverMeeting([&] {
    // The model already holds the meeting when the recovery starts.
    EXPECT_EQ(model.pendingRecoveryDir(), session->folder);
    ++recovered;
  });

  auto housekeeping = make();
  housekeeping->run();
  EXPECT_EQ(model.pendingRecovery(), session->meta);
  EXPECT_EQ(model.pendingRecoveryDir(), session->folder);
  EXPECT_EQ(recovered, c.resumed ? 1 : 0);
  QStringList expected{QStringLiteral("showLibrary")};
  if (c.counted) expected.append(QStringLiteral("countAttempt ") + session->folder);
  expected.append(QStringLiteral("sweepStaging"));
  if (c.onboarded) expected.append(QStringLiteral("drainImports"));
  EXPECT_EQ(recordedAndClear(), expected);
  waitForHousekeeping();
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryOffer,
                         testing::Values(RecoveryCase{"first_launch_after", true, 0, true, true, true},
                                         RecoveryCase{"second_launch_after", true, 1, true, true, true},
                                         RecoveryCase{"third_launch_only_offers", true, 2, true, false, false},
                                         RecoveryCase{"not_onboarded_only_offers", false, 0, true, false, false},
                                         RecoveryCase{"count_not_written_only_offers", true, 0, false, true, false}),
                         [](const testing::TestParamInfo<RecoveryCase>& param) { return std::string(param.param.name); });

TEST_F(LaunchHousekeepingTest, AResumedNoteHoldsTheSweepsBackForFifteenMinutesAtMost) {
  UserDefaults::standard().set(QLatin1String(kDidOnboardKey), true);
  session = unfinished();
  model.setGeneratingNote(true);  // the resumed note never finishes
  auto housekeeping = make();
  housekeeping->run();
  waitForTheNotePoll();
  recordedAndClear();
  clock->advance(899s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorded().isEmpty());
  clock->advance(1s);
  waitForHousekeeping();
  EXPECT_EQ(recorded().value(0), QStringLiteral("noteTexts"));
}

TEST_F(LaunchHousekeepingTest, TheSweepsFollowSoonAfterTheResumedNoteIsWritten) {
  UserDefaults::standard().set(QLatin1String(kDidOnboardKey), true);
  session = unfinished();
  model.setGeneratingNote(true);
  auto housekeeping = make();
  housekeeping->run();
  waitForTheNotePoll();
  clock->advance(10s);
  model.setGeneratingNote(false);
  clock->advance(2s);
  waitForHousekeeping();
}

TEST_F(LaunchHousekeepingTest, RetentionRunsEveryDay) {
  auto housekeeping = make();
  int passes = 0;
  QObject::connect(housekeeping.get(), &LaunchHousekeeping::retentionPassFinished, [&] { ++passes; });
  housekeeping->run();
  waitForHousekeeping();
  recordedAndClear();
  clock->advance(LaunchHousekeeping::kRetentionInterval - 1s);
  EXPECT_EQ(passes, 0);
  clock->advance(1s);
  EXPECT_EQ(passes, 1);
  clock->advance(LaunchHousekeeping::kRetentionInterval);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(recorded(), (QStringList{"expireRecordings", "sweepScreenContext", "expireRecordings", "sweepScreenContext"}));
}

struct ShortcutCase {
  const char* name;
  std::optional<QString> stored;
  QString expected;
};

class PanelShortcut : public LaunchHousekeepingTest, public testing::WithParamInterface<ShortcutCase> {};

TEST_P(PanelShortcut, TheDefaultFillsOnlyAnEmptySlot) {
  const QString name = QLatin1String(kToggleBrevioShortcut);
  if (GetParam().stored) UserDefaults::standard().set(GlobalShortcuts::storageKey(name), *GetParam().stored);
  auto housekeeping = make();
  housekeeping->run();
  EXPECT_EQ(shortcuts.shortcut(name), GetParam().expected);
  housekeeping->shortcutPressed();
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorded().contains(QStringLiteral("toggle")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelShortcut,
    testing::Values(ShortcutCase{"nothing_stored", std::nullopt, QStringLiteral("Ctrl+Alt+A")},
                    ShortcutCase{"cleared_by_the_user", QString(), QStringLiteral("Ctrl+Alt+A")},
                    ShortcutCase{"recorded_by_the_user", QStringLiteral("Ctrl+Shift+K"), QStringLiteral("Ctrl+Shift+K")}),
    [](const testing::TestParamInfo<ShortcutCase>& param) { return std::string(param.param.name); });

struct ReopenCase {
  const char* name;
  std::optional<int> settingsAgeSeconds;
  std::optional<int> libraryAgeSeconds;
  QString expected;  // the call one second later, empty for none
};

class ReopenAfterRestart : public LaunchHousekeepingTest, public testing::WithParamInterface<ReopenCase> {};

TEST_P(ReopenAfterRestart, BringsBackOnlyAFreshPage) {
  const ReopenCase& c = GetParam();
  UserDefaults& defaults = UserDefaults::standard();
  const QDateTime now = clock->now();
  if (c.settingsAgeSeconds) {
    defaults.set(QLatin1String(kScreenContextResumeSettingsAtKey), now.addSecs(-*c.settingsAgeSeconds));
    defaults.set(QLatin1String(kScreenContextResumeSettingsOffsetKey), 240.5);
  }
  if (c.libraryAgeSeconds)
    defaults.set(QLatin1String(kScreenContextResumeLibraryAtKey), now.addSecs(-*c.libraryAgeSeconds));

  auto housekeeping = make();
  housekeeping->run();
  waitForHousekeeping();
  for (const char* key :
       {kScreenContextResumeSettingsAtKey, kScreenContextResumeSettingsOffsetKey, kScreenContextResumeLibraryAtKey})
    EXPECT_FALSE(defaults.hasStoredValue(QLatin1String(key))) << key;
  recordedAndClear();
  clock->advance(999ms);
  EXPECT_TRUE(recorded().isEmpty());
  clock->advance(1ms);
  EXPECT_EQ(recorded(), c.expected.isEmpty() ? QStringList{} : QStringList{c.expected});
  if (c.expected.startsWith(QStringLiteral("showLibrarySettings"))) {
    EXPECT_EQ(SettingsPage::pendingOffsets().value(QStringLiteral("General")), 240.5);
  } else {
    EXPECT_FALSE(SettingsPage::pendingOffsets().contains(QStringLiteral("General")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReopenAfterRestart,
    testing::Values(ReopenCase{"no_markers", std::nullopt, std::nullopt, QString()},
                    ReopenCase{"fresh_settings", 30, std::nullopt, QStringLiteral("showLibrarySettings general")},
                    ReopenCase{"settings_win_over_library", 30, 30, QStringLiteral("showLibrarySettings general")},
                    ReopenCase{"fresh_library", std::nullopt, 599, QStringLiteral("showLibrary")},
                    ReopenCase{"stale_settings_fresh_library", 600, 10, QStringLiteral("showLibrary")},
                    ReopenCase{"both_stale", 601, 3600, QString()}),
    [](const testing::TestParamInfo<ReopenCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio
