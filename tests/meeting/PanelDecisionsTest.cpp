// What the meeting controller decides about its panel: the hover timers, the
// outside click, pinning, where the open panel goes, closing, dismissing the
// upcoming meeting, and the model banner once a model is set up. The panel
// window is the real one, on scripted screens and the virtual clock.
#include "MeetingControllerFixture.h"

#include "brain/BrainKind.h"
#include "meeting/MeetingMonitor.h"
#include "panel/BrevioController.h"
#include "platform/core/Analytics.h"
#include "platform/core/NotificationCenter.h"
#include "platform/desktop/ScreenLayer.h"

namespace brevio {
namespace {

// A 1512 × 982 screen with a notch, and a plain screen to its right.
ScreenGeometry notchedScreen() {
  return {QStringLiteral("built-in"), QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 950), 32, 656.0, 656.0};
}
ScreenGeometry plainScreen() {
  return {QStringLiteral("external"), QRectF(1512, 0, 1440, 900), QRectF(1512, 0, 1440, 875), 0, {}, {}};
}
const QPointF kOnTheNotchedScreen(700, 500);
const QPointF kOnThePlainScreen(2000, 500);

class PanelDecisions : public MeetingController {
 public:
  void SetUp() override {
    MeetingController::SetUp();
    ScreenLayer::overrideShared(&screens);
    screens.setScreens({notchedScreen(), plainScreen()});
    screens.setMouse(kOnTheNotchedScreen);
    services.makePanel = [](BrevioModel& panelModel) { return std::make_unique<BrevioController>(panelModel); };
    services.watchOutsideClicks = [this](std::function<void()> onClick) {
      outsideClick = std::move(onClick);
      auto token = std::make_unique<QObject>();
      QObject::connect(token.get(), &QObject::destroyed, [this] { outsideClick = nullptr; });
      return token;
    };
    services.hideCallPrompt = [this] { ++callPromptsHidden; };
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    Analytics::setEnabled(true);
  }

  void TearDown() override {
    Analytics::setEnabled(false);
    Analytics::resetState();
    MeetingController::TearDown();
    ScreenLayer::overrideShared(nullptr);
  }

  // The controller with its panel, the pill showing as during a recording.
  void startWithPill(BrevioModel::Mode mode = BrevioModel::Mode::Recording) {
    make();
    model.setMode(mode);
    controller->start();
    settle();
  }

  void settle() { test::advance(clock.clock, 1500ms, 20ms); }
  void wait(std::chrono::milliseconds span) { test::advance(clock.clock, span, 10ms); }

  std::optional<PanelPlace> shown() const { return controller->panel()->visiblePlace(); }

  // The usage events counted since the last call.
  QList<Analytics::Event> takeEvents() {
    Analytics::flushPanelTallies();
    const QList<Analytics::Event> events = Analytics::queuedEvents();
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    Analytics::setEnabled(true);
    return events;
  }
  static Analytics::Event event(const char* name, const char* label) {
    return {QString::fromLatin1(name), QString::fromLatin1(label)};
  }

  ScriptedScreenLayer screens;
  std::function<void()> outsideClick;
  int callPromptsHidden = 0;
};

TEST_F(PanelDecisions, RestingOnTheNotchPillOpensThePanelAndLeavingClosesIt) {
  startWithPill();
  ASSERT_EQ(shown(), PanelPlace::notchPill);

  controller->handleHover(true);
  wait(150ms);
  controller->handleHover(false);  // left before the delay: nothing opens
  wait(300ms);
  EXPECT_FALSE(controller->isExpanded());

  controller->handleHover(true);
  wait(200ms);
  EXPECT_FALSE(controller->isExpanded()) << "opened before the hover delay";
  wait(40ms);
  ASSERT_TRUE(controller->isExpanded());
  EXPECT_FALSE(controller->usingFallback());
  EXPECT_EQ(model.panelTheme(), PanelTheme::notch);
  EXPECT_TRUE(takeEvents().contains(event("panel_opened", "notch/hover/1")));

  controller->handleHover(false);
  wait(420ms);
  EXPECT_TRUE(controller->isExpanded()) << "the notch panel closed before its 0.45 s";
  wait(50ms);
  EXPECT_FALSE(controller->isExpanded());
  EXPECT_TRUE(takeEvents().contains(event("panel_collapsed", "hover_timeout/1")));
  EXPECT_FALSE(outsideClick) << "the closed panel still watches outside clicks";
}

TEST_F(PanelDecisions, HoveringOpensNothingOutsideARecordingOrOverAFloatingPill) {
  struct Case {
    const char* what;
    BrevioModel::Mode mode;
    bool floating;
  };
  const std::vector<Case> cases = {
      {"an upcoming meeting's pill", BrevioModel::Mode::Idle, false},
      {"the floating pill of a recording", BrevioModel::Mode::Recording, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.floating) defaults->set(QStringLiteral("panelPlacement"), QStringLiteral("alwaysFloating"));
    model.setUpcomingMeeting(MeetingInfo{QStringLiteral("Planning"), QDateTime::currentDateTime().addSecs(120),
                                         QDateTime::currentDateTime().addSecs(1800), std::nullopt, {},
                                         QStringLiteral("event-1")});
    startWithPill(c.mode);
    ASSERT_EQ(shown(), c.floating ? PanelPlace::floatPill : PanelPlace::notchPill);
    controller->handleHover(true);
    wait(500ms);
    EXPECT_FALSE(controller->isExpanded());
    controller.reset();
    defaults->remove(QStringLiteral("panelPlacement"));
  }
}

// The floating card closes sooner than the notch panel; a pinned panel, a
// typed draft and an answer keep either open.
TEST_F(PanelDecisions, LeavingTheOpenPanelClosesItUnlessItHoldsSomething) {
  struct Case {
    const char* what;
    std::function<void(BrevioModel&)> arrange;
    bool staysOpen;
  };
  const std::vector<Case> cases = {
      {"nothing held", [](BrevioModel&) {}, false},
      {"pinned", [](BrevioModel& m) { m.setPinned(true); }, true},
      {"a question typed", [](BrevioModel& m) { m.setDraftQuery(QStringLiteral("who")); }, true},
      {"a note typed", [](BrevioModel& m) { m.setDraftNote(QStringLiteral("call Ana")); }, true},
      {"an answer streaming", [](BrevioModel& m) { m.setAnswering(true); }, true},
      {"an answer shown", [](BrevioModel& m) { m.setAnswer(QStringLiteral("Friday.")); }, true},
  };
  startWithPill();
  screens.setMouse(kOnThePlainScreen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller->expand(false, QStringLiteral("pill"));
    ASSERT_TRUE(controller->usingFallback());
    c.arrange(model);
    controller->handleHover(false);
    wait(280ms);
    EXPECT_TRUE(controller->isExpanded()) << "the card closed before its 0.30 s";
    wait(40ms);
    EXPECT_EQ(controller->isExpanded(), c.staysOpen);
    model.setAnswering(false);
    model.setAnswer({});
    controller->collapse(std::nullopt);
    model.setDraftQuery({});
    model.setDraftNote({});
  }
}

TEST_F(PanelDecisions, AnOutsideClickClosesThePanelUnlessPinnedOrADraftIsTyped) {
  startWithPill();
  controller->expand(true, QStringLiteral("pill"));
  ASSERT_TRUE(outsideClick);
  controller->togglePin();
  outsideClick();
  test::pump();
  EXPECT_TRUE(controller->isExpanded()) << "a pinned panel closed on an outside click";
  controller->togglePin();
  model.setDraftQuery(QStringLiteral("what did we decide"));
  outsideClick();
  test::pump();
  EXPECT_TRUE(controller->isExpanded()) << "the panel closed over a typed question";
  model.setDraftQuery({});
  outsideClick();
  test::pump();
  EXPECT_FALSE(controller->isExpanded());
  EXPECT_FALSE(model.pinned());
  EXPECT_FALSE(outsideClick) << "the outside-click watch outlived the panel";
  const QList<Analytics::Event> events = takeEvents();
  EXPECT_TRUE(events.contains(event("panel_pin_toggled", "on/1")));
  EXPECT_TRUE(events.contains(event("panel_pin_toggled", "off/1")));
  EXPECT_TRUE(events.contains(event("panel_collapsed", "outside_click/1")));
}

TEST_F(PanelDecisions, TheOpenPanelFollowsThePointerUnlessThePlacementIsChosen) {
  struct Case {
    const char* what;
    QPointF mouse;
    std::optional<PanelSurface> placement;
    PanelPlace place;
    PanelTheme theme;
  };
  const std::vector<Case> cases = {
      {"pointer on the notched screen", kOnTheNotchedScreen, std::nullopt, PanelPlace::notchOpen, PanelTheme::notch},
      {"pointer on a screen without a notch", kOnThePlainScreen, std::nullopt, PanelPlace::floatCard,
       PanelTheme::glass},
      {"notch chosen, pointer elsewhere", kOnThePlainScreen, PanelSurface::Notch, PanelPlace::notchOpen,
       PanelTheme::notch},
      {"floating chosen on the notched screen", kOnTheNotchedScreen, PanelSurface::Floating, PanelPlace::floatCard,
       PanelTheme::glass},
  };
  startWithPill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screens.setMouse(c.mouse);
    model.setPlacementOverride(c.placement);
    controller->expand(false, QStringLiteral("pill"));
    settle();
    EXPECT_EQ(shown(), c.place);
    EXPECT_EQ(model.panelTheme(), c.theme);
    EXPECT_EQ(controller->usingFallback(), c.place == PanelPlace::floatCard);
    controller->collapse(std::nullopt);
    settle();
  }
}

TEST_F(PanelDecisions, SwitchingThePlacementWhileOpenReplacesThePanelAtOnce) {
  startWithPill();
  controller->expand(false, QStringLiteral("pill"));
  settle();
  ASSERT_EQ(shown(), PanelPlace::notchOpen);
  takeEvents();

  controller->togglePlacement();
  settle();
  EXPECT_EQ(model.placementOverride(), PanelSurface::Floating);
  EXPECT_EQ(shown(), PanelPlace::floatCard);
  EXPECT_TRUE(controller->usingFallback());
  const QList<Analytics::Event> events = takeEvents();
  EXPECT_TRUE(events.contains(event("panel_placement_changed", "to_float/1")));
  EXPECT_TRUE(events.contains(event("panel_opened", "float/detach/1")));

  controller->togglePlacement();
  settle();
  EXPECT_EQ(shown(), PanelPlace::notchOpen);
  EXPECT_TRUE(takeEvents().contains(event("panel_placement_changed", "to_notch/1")));
}

TEST_F(PanelDecisions, ClosingOutsideARecordingForgetsThePlacementAndTheDrafts) {
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "during a recording" : "outside a recording");
    startWithPill(recording ? BrevioModel::Mode::Recording : BrevioModel::Mode::Idle);
    controller->expand(false, QStringLiteral("pill"));
    model.setPlacementOverride(PanelSurface::Floating);
    model.setDraftQuery(QStringLiteral("question"));
    model.setDraftNote(QStringLiteral("note"));
    model.setSearchQuery(QStringLiteral("search"));
    controller->togglePin();
    controller->collapse(QStringLiteral("hotkey"));
    EXPECT_FALSE(model.pinned());
    EXPECT_TRUE(model.searchQuery().isEmpty());
    EXPECT_EQ(model.placementOverride().has_value(), recording);
    EXPECT_EQ(model.draftQuery().isEmpty(), !recording);
    EXPECT_EQ(model.draftNote().isEmpty(), !recording);
    controller.reset();
    model.setPlacementOverride(std::nullopt);
    model.setDraftQuery({});
    model.setDraftNote({});
  }
}

TEST_F(PanelDecisions, ADismissedMeetingHidesItsPillUntilAnotherMeetingComes) {
  const QDateTime now = QDateTime::currentDateTime();
  const MeetingInfo planning{QStringLiteral("Planning"), now.addSecs(120), now.addSecs(1800), std::nullopt, {},
                             QStringLiteral("event-1")};
  model.setUpcomingMeeting(planning);
  startWithPill(BrevioModel::Mode::Idle);
  ASSERT_EQ(shown(), PanelPlace::notchPill);

  controller->dismissUpcoming();
  settle();
  EXPECT_FALSE(shown()) << "the dismissed meeting's pill stayed";
  controller->upcomingMeetingChanged(planning);
  settle();
  EXPECT_FALSE(shown()) << "the dismissed meeting came back";

  MeetingInfo review = planning;
  review.title = QStringLiteral("Review");
  review.eventID = QStringLiteral("event-2");
  controller->upcomingMeetingChanged(review);
  settle();
  EXPECT_EQ(shown(), PanelPlace::notchPill);
}

TEST_F(PanelDecisions, DismissingADetectedCallClearsItAndHidesItsPrompt) {
  startWithPill(BrevioModel::Mode::Idle);
  model.setCallActive(true);
  model.setCallAppName(QStringLiteral("Meet"));
  controller->refreshSurface();
  settle();
  ASSERT_EQ(shown(), PanelPlace::notchPill);

  controller->dismissUpcoming();
  settle();
  EXPECT_FALSE(model.callActive());
  EXPECT_FALSE(model.callAppName());
  EXPECT_EQ(callPromptsHidden, 1);
  EXPECT_FALSE(shown()) << "the pill stayed with nothing left to show";
}

// A meeting started without a model warns that it gets no summary; setting a
// model up takes the warning away, and leaves other banners alone.
TEST_F(PanelDecisions, SettingUpAModelClearsTheNoModelBanner) {
  make();
  model.setBrainConfigured(false);
  controller->toggleRecording(false);
  ASSERT_TRUE(bannerText() && bannerText()->startsWith(QStringLiteral("No model is set up")));

  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
  test::pump();
  EXPECT_TRUE(bannerText()) << "the warning went although still no model is set up";

  brain = std::make_shared<ScriptedBrain>();
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
  test::pump();
  EXPECT_FALSE(bannerText());
  EXPECT_TRUE(model.brainConfigured());

  model.setBanner(BrevioModel::Banner{QStringLiteral("Your microphone dropped out."), BrevioModel::Banner::Kind::Problem,
                                      std::nullopt, nullptr});
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
  test::pump();
  EXPECT_EQ(bannerText(), QStringLiteral("Your microphone dropped out."));
}

}  // namespace
}  // namespace brevio
