#include "AnnounceFixture.h"

#include "library/window/LibraryWindow.h"
#include "onboarding/announce/AnnounceInstall.h"
#include "panel/BrevioModel.h"
#include "platform/core/FeatureSwitch.h"

#include <QCoreApplication>

namespace brevio::test {

namespace {

using K = AppAnnounceKind;

class AppAnnounceTest : public AnnounceTest {
 protected:
  void SetUp() override {
    AnnounceTest::SetUp();
    // The dictation card is not due for these users.
    defaults().set(QStringLiteral("dictationDidSetUp"), true);
    // Users who first launched before the rename know the new name already.
    defaults().set(QStringLiteral("renameAnnounceDismissed"), true);
  }
};

TEST_F(AppAnnounceTest, NoCardOnTheFirstDayAndTheFirstLaunchIsStoredWhenMissing) {
  EXPECT_EQ(AppAnnounce::pending(), std::nullopt);
  EXPECT_TRUE(defaults().date(QLatin1String(kAnalyticsFirstLaunchKey)).has_value());
  clock->advance(Milliseconds(86399 * 1000));
  EXPECT_EQ(AppAnnounce::pending(), std::nullopt);
  clock->advance(Milliseconds(1000));
  EXPECT_EQ(AppAnnounce::pending(), K::whatsNewMirror);
}

TEST_F(AppAnnounceTest, OffersTheNewestUnseenWhatsNewCard) {
  firstLaunchDaysAgo(30);
  struct Case {
    QStringList dismissed;
    bool placementSwitch;
    std::optional<K> expected;
  };
  const QList<Case> cases = {
      {{}, true, K::whatsNewMirror},
      {{QStringLiteral("whatsNew25Dismissed")}, true, K::whatsNewMirror},
      {{QStringLiteral("whatsNew24Dismissed")}, true, K::whatsNewPanel},
      {{QStringLiteral("whatsNew24Dismissed")}, false, K::whatsNewPill},
      {{QStringLiteral("whatsNew24Dismissed"), QStringLiteral("whatsNew23Dismissed")}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const char* key : {"whatsNew25Dismissed", "whatsNew24Dismissed", "whatsNew23Dismissed"})
      defaults().remove(QLatin1String(key));
    for (const QString& key : c.dismissed) defaults().set(key, true);
    setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::PanelPlacement), c.placementSwitch);
    EXPECT_EQ(AppAnnounce::pending(), c.expected) << c.dismissed.join(u',').toStdString();
  }
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::PanelPlacement), true);
}

TEST_F(AppAnnounceTest, TheScreenCardNeedsSomethingToTurnOnAndAnUnsetSetting) {
  firstLaunchDaysAgo(30);
  EXPECT_EQ(AppAnnounce::pending(), K::whatsNewMirror);
  AppAnnounce::services().turnOnScreenContext = [] {};
  EXPECT_EQ(AppAnnounce::pending(), K::whatsNewScreen);
  defaults().set(QStringLiteral("screenContextEnabled"), false);
  EXPECT_EQ(AppAnnounce::pending(), K::whatsNewMirror);
}

TEST_F(AppAnnounceTest, RenameAndLaunchDayCards) {
  defaults().remove(QStringLiteral("renameAnnounceDismissed"));
  // First launched before the rename: the rename card until it is closed.
  defaults().set(QLatin1String(kAnalyticsFirstLaunchKey), AppAnnounce::renameCutoff().addDays(-3));
  clock->setNow(AppAnnounce::renameCutoff().addDays(10));
  EXPECT_EQ(AppAnnounce::pending(), K::rename);
  const QDateTime day = clock->now();
  AppAnnounce::productHuntWindow() = std::pair{day.addSecs(-3600), day.addSecs(3600)};
  EXPECT_EQ(AppAnnounce::pending(), K::productHuntWithRename);
  defaults().set(QStringLiteral("renameAnnounceDismissed"), true);
  EXPECT_EQ(AppAnnounce::pending(), K::productHunt);
  AppAnnounce::productHuntWindow() = std::pair{day.addSecs(-7200), day};
  EXPECT_EQ(AppAnnounce::pending(), K::whatsNewMirror);
  // A user who arrived after the rename never sees it.
  defaults().remove(QStringLiteral("renameAnnounceDismissed"));
  defaults().set(QLatin1String(kAnalyticsFirstLaunchKey), AppAnnounce::renameCutoff());
  EXPECT_EQ(AppAnnounce::pending(), K::whatsNewMirror);
}

TEST_F(AppAnnounceTest, NothingWhileOnboardingRecordingOrTheDictationCardIsDue) {
  firstLaunchDaysAgo(30);
  OnboardingOverlay::windowOpen = true;
  EXPECT_EQ(AppAnnounce::pending(), std::nullopt);
  OnboardingOverlay::windowOpen = false;
  BrevioModel model;
  model.setMode(BrevioModel::Mode::Recording);
  sharedModel() = &model;
  EXPECT_EQ(AppAnnounce::pending(), std::nullopt);
  sharedModel() = nullptr;
  defaults().remove(QStringLiteral("dictationDidSetUp"));
  EXPECT_TRUE(dictationAnnounceShouldShow());
  EXPECT_EQ(AppAnnounce::pending(), std::nullopt);
}

TEST_F(AppAnnounceTest, ClosingStoresTheKindsKeysSendsTheWayAndClearsTheCard) {
  AppAnnounce::markShown(K::whatsNewScreen);
  EXPECT_EQ(LibraryState::shared().appAnnounce(), K::whatsNewScreen);
  AppAnnounce::chooseSecondary(K::whatsNewScreen);
  EXPECT_EQ(LibraryState::shared().appAnnounce(), std::nullopt);
  for (const char* key :
       {"whatsNewScreenDismissed", "whatsNew25Dismissed", "whatsNew24Dismissed", "whatsNew23Dismissed"})
    EXPECT_TRUE(defaults().boolean(QLatin1String(key))) << key;
  EXPECT_EQ(events(), (QStringList{"app_announce_shown wn26_screen", "app_announce_dismissed wn26_screen/secondary"}));
}

TEST_F(AppAnnounceTest, ContinueOnThePanelCardStoresNothingAndRaisesThePillCard) {
  AppAnnounce::markShown(K::whatsNewPanel);
  AppAnnounce::choosePrimary(K::whatsNewPanel);
  EXPECT_FALSE(defaults().value(QStringLiteral("whatsNew23Dismissed")).isValid());
  QCoreApplication::processEvents();
  EXPECT_EQ(LibraryState::shared().appAnnounce(), K::whatsNewPill);
  AppAnnounce::choosePrimary(K::whatsNewPill);
  EXPECT_TRUE(defaults().boolean(QStringLiteral("whatsNew23Dismissed")));
  EXPECT_EQ(events(), (QStringList{"app_announce_shown wn23_panel", "app_announce_dismissed wn23_panel/primary",
                                   "app_announce_shown wn23_pill", "app_announce_dismissed wn23_pill/primary"}));
}

TEST_F(AppAnnounceTest, EscapeGoesThroughTheCardsExitAndSparesThePanelCard) {
  installAnnouncements();
  std::function<void()> held;
  AppAnnounce::exitSlot() = [&held](std::function<void()> completion) { held = std::move(completion); };
  LibraryState& state = LibraryState::shared();
  AppAnnounce::markShown(K::whatsNewPanel);
  EXPECT_TRUE(libraryHandleEscape(state));
  // Nothing happens until the closing animation hands over.
  EXPECT_EQ(state.appAnnounce(), K::whatsNewPanel);
  ASSERT_TRUE(held);
  held();
  EXPECT_EQ(state.appAnnounce(), std::nullopt);
  EXPECT_FALSE(defaults().value(QStringLiteral("whatsNew23Dismissed")).isValid());
  AppAnnounce::exitSlot() = nullptr;
  AppAnnounce::markShown(K::whatsNewMirror);
  EXPECT_TRUE(libraryHandleEscape(state));
  EXPECT_TRUE(defaults().boolean(QStringLiteral("whatsNew24Dismissed")));
  EXPECT_FALSE(libraryHandleEscape(state));
}

TEST_F(AppAnnounceTest, TryItOpensTheMirror) {
  int opened = 0;
  AppAnnounce::services().showMirror = [&opened] { ++opened; };
  AppAnnounce::markShown(K::whatsNewMirror);
  AppAnnounce::choosePrimary(K::whatsNewMirror);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(defaults().boolean(QStringLiteral("whatsNew24Dismissed")));
}

class DictationAnnounceTest : public AnnounceTest {};

TEST_F(DictationAnnounceTest, ShowRule) {
  EXPECT_FALSE(dictationAnnounceShouldShow());  // stores the first launch now
  clock->advance(Milliseconds(86400LL * 1000));
  EXPECT_TRUE(dictationAnnounceShouldShow());
  defaults().set(QStringLiteral("dictationAnnounceDismissed"), false);
  EXPECT_FALSE(dictationAnnounceShouldShow());
  defaults().remove(QStringLiteral("dictationAnnounceDismissed"));
  defaults().set(QStringLiteral("dictationDidSetUp"), true);
  EXPECT_FALSE(dictationAnnounceShouldShow());
}

TEST_F(DictationAnnounceTest, LaterWaitsForTheExitThenStoresAndHides) {
  LibraryState& state = LibraryState::shared();
  state.setShowingDictationAnnounce(true);
  std::function<void()> held;
  dictationAnnounceExit() = [&held](std::function<void()> completion) { held = std::move(completion); };
  dictationAnnounceDismiss();
  EXPECT_TRUE(state.showingDictationAnnounce());
  EXPECT_FALSE(defaults().value(QStringLiteral("dictationAnnounceDismissed")).isValid());
  held();
  EXPECT_FALSE(state.showingDictationAnnounce());
  EXPECT_TRUE(defaults().boolean(QStringLiteral("dictationAnnounceDismissed")));
  EXPECT_EQ(events(), QStringList{"dictation_announce_dismissed later"});
}

TEST_F(DictationAnnounceTest, SetUpHidesTheCardAndOpensNothingWhileTheLibraryCannotShow) {
  int opened = 0;
  dictationSetUpOpener() = [&opened] { ++opened; };
  libraryWindowHooks().onboardingOpen = [] { return true; };
  LibraryState::shared().setShowingDictationAnnounce(true);
  dictationAnnounceSetUp();
  libraryWindowHooks().onboardingOpen = nullptr;
  dictationSetUpOpener() = nullptr;
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(dictationSetUpFromAnnounce());
  EXPECT_FALSE(LibraryState::shared().showingDictationAnnounce());
  // Only the finished set-up stores the dismissal.
  EXPECT_FALSE(defaults().value(QStringLiteral("dictationAnnounceDismissed")).isValid());
  EXPECT_EQ(events(), QStringList{"dictation_announce_dismissed setup"});
}

TEST_F(DictationAnnounceTest, TheSetUpFromTheCardRetiresItOrBringsItBack) {
  struct Case {
    bool fromCard;
    bool leftUnfinished;
    bool cardBack;
    bool retired;
  };
  for (const Case& c : {Case{true, false, false, true}, Case{true, true, true, false}, Case{false, false, false, false},
                        Case{false, true, false, false}}) {
    defaults().remove(QStringLiteral("dictationAnnounceDismissed"));
    LibraryState::shared().setShowingDictationAnnounce(false);
    dictationSetUpFromAnnounce() = c.fromCard;
    dictationSetUpClosed(c.leftUnfinished);
    EXPECT_FALSE(dictationSetUpFromAnnounce());
    EXPECT_EQ(LibraryState::shared().showingDictationAnnounce(), c.cardBack) << c.fromCard << c.leftUnfinished;
    EXPECT_EQ(defaults().value(QStringLiteral("dictationAnnounceDismissed")).isValid(), c.retired)
        << c.fromCard << c.leftUnfinished;
  }
  LibraryState::shared().setShowingDictationAnnounce(false);
}

}  // namespace

}  // namespace brevio::test
