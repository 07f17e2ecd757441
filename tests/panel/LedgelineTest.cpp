// The kit's controller: states, windows, settling, hover and their timing.

#include "LedgelineKitTestSupport.h"
#include "panel/LedgelineKit/LedgelinePanel.h"

namespace brevio {
namespace {

class LedgelineTest : public LedgelineKitTest {
 public:
  std::unique_ptr<Ledgeline> make(LedgelineStyle style = LedgelineStyle::standardNotch(),
                                  LedgelineHoverBehavior hover = {}) {
    return std::make_unique<Ledgeline>(
        hover, style, [] { return fixedContent(300, 100, "expanded"); }, [] { return fixedContent(40, 20, "L"); },
        [] { return fixedContent(30, 20, "T"); });
  }
};

TEST_F(LedgelineTest, ExpandOpensAWindowAndSettles) {
  auto kit = make();
  EXPECT_EQ(kit->state(), LedgelineState::hidden);
  const Started expand = start(kit->expand(kitNotchedScreen()));
  EXPECT_EQ(kit->state(), LedgelineState::expanded);
  ASSERT_TRUE(kit->panel());
  EXPECT_TRUE(kit->panel()->isVisible());
  EXPECT_EQ(kit->notchSize(), QSizeF(200, 38));
  EXPECT_EQ(kit->menubarHeight(), 38);
  EXPECT_EQ(kit->panel()->frame(), QRectF(378, 491, 756, 491));
  EXPECT_EQ(kit->panel()->level(), LedgelinePanel::kLevel);
  EXPECT_FALSE(kit->panel()->hasShadow());
  EXPECT_FALSE(kit->isSettled());
  run(0.35);
  EXPECT_FALSE(expand.finished());
  run(0.08);
  EXPECT_TRUE(expand.finished());  // after 0.4 s
  EXPECT_FALSE(kit->isSettled());
  run(0.05);
  EXPECT_TRUE(kit->isSettled());  // 0.45 s after a new window
  EXPECT_NEAR(kit->panel()->presentedAlpha(), 1, 1e-9);

  // Already expanded: nothing moves, not even to another screen.
  QPointer<LedgelinePanel> window = kit->panel();
  const Started again = start(kit->expand(kitPlainScreen()));
  EXPECT_TRUE(again.finished());
  EXPECT_EQ(kit->panel(), window);
  EXPECT_TRUE(kit->isSettled());
}

TEST_F(LedgelineTest, CompactHidesWhereThereIsNoCompactForm) {
  struct Case {
    const char* name;
    LedgelineStyle style;
    ScreenGeometry screen;
    bool expandedOnly;
  };
  const Case cases[] = {
      {"floating style", LedgelineStyle::standardFloating(), kitNotchedScreen(), false},
      {"automatic on a screen without a notch", LedgelineStyle::automatic(), kitPlainScreen(), false},
      {"expanded content only", LedgelineStyle::standardNotch(), kitNotchedScreen(), true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Ledgeline> kit = c.expandedOnly ? std::make_unique<Ledgeline>(LedgelineHoverBehavior{}, c.style,
                                                                                  [] { return fixedContent(300, 100); })
                                                    : make(c.style);
    start(kit->expand(c.screen));
    run(1);
    const Started compact = start(kit->compact(c.screen));
    EXPECT_EQ(kit->state(), LedgelineState::hidden) << c.name;
    run(0.5);
    EXPECT_TRUE(compact.finished()) << c.name;
    EXPECT_FALSE(kit->panel()) << c.name << ": the window closes after its fade";
  }
}

TEST_F(LedgelineTest, ConversionPassesThroughHiddenUnlessSkipped) {
  for (const bool skip : {false, true}) {
    auto kit = make();
    kit->transitionConfiguration.skipIntermediateHides = skip;
    start(kit->expand(kitNotchedScreen()));
    run(1);
    QPointer<LedgelinePanel> window = kit->panel();
    start(kit->compact(kitNotchedScreen()));
    EXPECT_EQ(kit->state(), skip ? LedgelineState::compact : LedgelineState::hidden);
    EXPECT_FALSE(kit->isSettled());
    run(0.2);
    EXPECT_EQ(kit->state(), skip ? LedgelineState::compact : LedgelineState::hidden);
    run(0.1);
    EXPECT_EQ(kit->state(), LedgelineState::compact);
    EXPECT_EQ(kit->panel(), window) << "a conversion keeps its window";
    run(0.4);
    EXPECT_FALSE(kit->isSettled());
    run(0.1);
    EXPECT_TRUE(kit->isSettled());  // 0.75 s after a conversion
  }
}

TEST_F(LedgelineTest, TheCompactConversionGivesWayTheExpandOneDoesNot) {
  auto kit = make();
  start(kit->expand(kitNotchedScreen()));
  run(1);
  start(kit->compact(kitNotchedScreen()));
  ASSERT_EQ(kit->state(), LedgelineState::hidden);
  // A hide during the pause finds the panel hidden and returns at once.
  const Started hide = start(kit->hide());
  EXPECT_TRUE(hide.finished());
  // An expand during the pause opens a new window, and the compact change gives way.
  QPointer<LedgelinePanel> window = kit->panel();
  start(kit->expand(kitNotchedScreen()));
  EXPECT_EQ(kit->state(), LedgelineState::expanded);
  EXPECT_FALSE(window) << "a new window";
  run(0.5);
  EXPECT_EQ(kit->state(), LedgelineState::expanded);

  // From compact to expanded, a compact during the pause opens a new window
  // and the pending conversion still ends expanded.
  auto other = make();
  start(other->compact(kitNotchedScreen()));
  run(1);
  start(other->expand(kitNotchedScreen()));
  ASSERT_EQ(other->state(), LedgelineState::hidden);
  start(other->compact(kitNotchedScreen()));
  EXPECT_EQ(other->state(), LedgelineState::compact);
  run(0.5);
  EXPECT_EQ(other->state(), LedgelineState::expanded);
}

TEST_F(LedgelineTest, HideFadesAndClosesAndAnExpandInTimeKeepsItOpen) {
  auto kit = make();
  start(kit->expand(kitNotchedScreen()));
  run(1);
  const Started hide = start(kit->hide());
  EXPECT_EQ(kit->state(), LedgelineState::hidden);
  EXPECT_FALSE(kit->isSettled());
  run(0.3);
  ASSERT_TRUE(kit->panel());
  EXPECT_LT(kit->panel()->alphaValue(), 1);  // fading
  run(0.2);
  EXPECT_TRUE(hide.finished());
  EXPECT_FALSE(kit->panel());

  // An expand within the first 0.25 s cancels the close: a new window opens.
  start(kit->expand(kitNotchedScreen()));
  run(1);
  QPointer<LedgelinePanel> first = kit->panel();
  const Started cut = start(kit->hide());
  run(0.1);
  start(kit->expand(kitNotchedScreen()));
  EXPECT_FALSE(first) << "the old window closes at once";
  run(1);
  EXPECT_TRUE(cut.finished()) << "a superseded hide still returns";
  ASSERT_TRUE(kit->panel());
  EXPECT_EQ(kit->state(), LedgelineState::expanded);
  EXPECT_TRUE(kit->panel()->isVisible());
}

TEST_F(LedgelineTest, ThePointerHoldsTheHidingPanelWhenAsked) {
  auto kit = make(LedgelineStyle::standardNotch(), {LedgelineHoverBehavior::holdOnHover});
  start(kit->expand(kitNotchedScreen()));
  run(1);
  kit->updateHover(true);
  const Started held = start(kit->hide());
  run(1);
  EXPECT_EQ(kit->state(), LedgelineState::expanded);
  EXPECT_FALSE(held.finished());
  // A later expand does not withdraw the held hide.
  start(kit->expand(kitNotchedScreen()));
  kit->updateHover(false);
  run(0.15);
  EXPECT_EQ(kit->state(), LedgelineState::hidden);
  run(0.5);
  EXPECT_TRUE(held.finished());

  start(kit->expand(kitNotchedScreen()));
  run(1);
  kit->updateHover(true);
  const Started ignoring = start(kit->hide(true));
  EXPECT_EQ(kit->state(), LedgelineState::hidden);
  EXPECT_FALSE(kit->isHovering());
  run(0.5);
  EXPECT_TRUE(ignoring.finished());
}

TEST_F(LedgelineTest, HoverPlaysATapOnlyOnAVisiblePanel) {
  auto kit = make(LedgelineStyle::standardNotch(), {LedgelineHoverBehavior::hapticOnHover});
  int taps = 0;
  kit->hapticPerformer = [&] { ++taps; };
  kit->updateHover(true);
  EXPECT_FALSE(kit->isHovering());
  EXPECT_EQ(taps, 0);
  start(kit->expand(kitNotchedScreen()));
  run(1);
  kit->updateHover(true);
  kit->updateHover(true);
  kit->updateHover(false);
  EXPECT_EQ(taps, 2);
}

TEST_F(LedgelineTest, ChangedScreensRemakeTheWindowOnTheFirstScreenEvenWhileHidden) {
  auto kit = make();
  EXPECT_FALSE(kit->panel());
  screens.setScreens({kitPlainScreen(), kitNotchedScreen()});
  kit->screenParametersChanged();
  ASSERT_TRUE(kit->panel());
  EXPECT_TRUE(kit->panel()->isVisible());
  EXPECT_EQ(kit->state(), LedgelineState::hidden);
  EXPECT_EQ(kit->notchSize(), QSizeF(300, 24));
  screens.setScreens({});
  QPointer<LedgelinePanel> window = kit->panel();
  kit->screenParametersChanged();
  EXPECT_EQ(kit->panel(), window);
}

TEST_F(LedgelineTest, OpeningDampingFollowsTheDeclaredStyle) {
  EXPECT_EQ(make(LedgelineStyle::standardNotch())->resolvedOpeningAnimation().damping, 0.7);
  EXPECT_EQ(make(LedgelineStyle::automatic())->resolvedOpeningAnimation().damping, 0.85);
  EXPECT_EQ(make(LedgelineStyle::standardFloating())->resolvedOpeningAnimation().damping, 0.85);
  auto kit = make();
  EXPECT_EQ(kit->resolvedClosingAnimation().damping, 1.0);
  EXPECT_EQ(kit->resolvedConversionAnimation().damping, 0.85);
  kit->transitionConfiguration.closingAnimation = Curve::easeIn(0.2);
  EXPECT_EQ(kit->resolvedClosingAnimation().kind, Curve::Kind::easeIn);
}

TEST_F(LedgelineTest, ContentIsBuiltOnceAndSurvivesItsWindows) {
  int built = 0;
  Ledgeline kit({}, LedgelineStyle::standardNotch(), [&] {
    ++built;
    return fixedContent(300, 100);
  });
  QPointer<QWidget> content = kit.expandedContent();
  for (int round = 0; round < 2; ++round) {
    start(kit.expand(kitNotchedScreen()));
    run(1);
    EXPECT_EQ(content->window(), kit.panel());
    start(kit.hide());
    run(1);
    EXPECT_FALSE(kit.panel());
  }
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(content);
  EXPECT_TRUE(kit.disableCompactLeading());
  EXPECT_TRUE(kit.disableCompactTrailing());
}

}  // namespace
}  // namespace brevio
