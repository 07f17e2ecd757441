#include "ui/LedgelineKit/Label.h"
#include "ui/LedgelineKit/LedgelineEnvironment.h"
#include "ui/LedgelineKit/LedgelineGeometry.h"
#include "ui/LedgelineKit/LedgelineModifiers.h"
#include "ui/LedgelineKit/NotchViewLayout.h"
#include "ui/LedgelineKit/NotchlessLayout.h"
#include "ui/LedgelineKit/PanelShadows.h"
#include "ui/LedgelineKit/ProgressRing.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <cmath>

namespace brevio {
namespace {

ScreenGeometry plain1440() { return {QStringLiteral("plain"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 876)}; }
ScreenGeometry notched1512() {
  return {QStringLiteral("notched"), QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 944), 38, 650.0, 662.0};
}

TEST(LedgelineGeometryTest, NotchFrameOfEachKindOfScreen) {
  struct Case {
    const char* name;
    ScreenGeometry screen;
    QRectF expected;
  };
  ScreenGeometry leftOnly = notched1512();
  leftOnly.auxiliaryTopRightWidth.reset();
  ScreenGeometry barHidden = plain1440();
  barHidden.visibleFrame = barHidden.frame;
  ScreenGeometry second = plain1440();
  second.frame.moveLeft(1512);
  second.visibleFrame.moveLeft(1512);
  const Case cases[] = {
      {"no notch: a notional one under the menu bar", plain1440(), QRectF(570, 876, 300, 24)},
      {"notch between the two menu-bar strips", notched1512(), QRectF(656, 944, 200, 38)},
      {"one strip only reads as no notch", leftOnly, QRectF(606, 944, 300, 38)},
      {"menu bar hidden: height 0 at the top", barHidden, QRectF(570, 900, 300, 0)},
      {"a screen to the right keeps its own centre", second, QRectF(2082, 876, 300, 24)},
  };
  for (const Case& c : cases) EXPECT_EQ(notchFrame(c.screen), c.expected) << c.name;
  EXPECT_EQ(menubarHeight(plain1440()), 24);
}

TEST(LedgelineGeometryTest, WindowIsHalfTheScreenAtTheTopCentre) {
  EXPECT_EQ(ledgelineWindowFrame(plain1440()), QRectF(360, 450, 720, 450));
  EXPECT_EQ(ledgelineWindowFrame(notched1512()), QRectF(378, 491, 756, 491));
}

NotchViewInput notchInput(LedgelineState state, QSizeF content = QSizeF(0, 0), double leading = 0,
                          double trailing = 0) {
  NotchViewInput input;
  input.state = state;
  input.style = LedgelineStyle::standardNotch();
  input.notchSize = QSizeF(200, 38);
  input.compactLeadingWidth = leading;
  input.compactTrailingWidth = trailing;
  input.expandedContentSize = content;
  return input;
}

TEST(NotchViewLayoutTest, OutlinePerState) {
  struct Case {
    const char* name;
    NotchViewInput input;
    QSizeF size;
    double top;
    double bottom;
    double offset;
    QSizeF expandedPanel{0, 0};
  };
  NotchViewInput automatic = notchInput(LedgelineState::expanded, QSizeF(300, 100));
  automatic.style = LedgelineStyle::automatic();
  NotchViewInput ownRadii = notchInput(LedgelineState::expanded, QSizeF(100, 50));
  ownRadii.style = LedgelineStyle::notch(10, 12);
  NotchViewInput leadingOff = notchInput(LedgelineState::compact, QSizeF(0, 0), 48, 38);
  leadingOff.disableCompactLeading = true;
  const Case cases[] = {
      {"hidden: the notch and two shoulders", notchInput(LedgelineState::hidden), {212, 38}, 6, 14, 0, {0, 0}},
      {"compact: both sides around the notch",
       notchInput(LedgelineState::compact, QSizeF(0, 0), 48, 38),
       {298, 38},
       6,
       14,
       -5,
       {0, 0}},
      {"compact without sides is never narrower than hidden",
       notchInput(LedgelineState::compact),
       {212, 38},
       6,
       14,
       0,
       {0, 0}},
      {"compact with the leading side switched off", leadingOff, {250, 38}, 6, 14, -5, {0, 0}},
      {"expanded 300 x 100", notchInput(LedgelineState::expanded, QSizeF(300, 100)), {360, 153}, 15, 20, 0, {360, 153}},
      {"expanded narrow content takes the minimum width",
       notchInput(LedgelineState::expanded, QSizeF(100, 50)),
       {230, 103},
       15,
       20,
       0,
       {230, 103}},
      {"expanded before the content is measured", notchInput(LedgelineState::expanded), {230, 53}, 15, 20, 0, {0, 0}},
      {"automatic takes the standard notch's radii", automatic, {360, 153}, 15, 20, 0, {360, 153}},
      {"a notch style of its own", ownRadii, {220, 103}, 10, 12, 0, {220, 103}},
      {"hidden keeps the measured widths out of its outline",
       notchInput(LedgelineState::hidden, QSizeF(300, 100), 48, 38),
       {212, 38},
       6,
       14,
       0,
       {360, 153}},
  };
  for (const Case& c : cases) {
    const NotchViewLayout layout = layoutNotchView(c.input);
    EXPECT_EQ(layout.size, c.size) << c.name;
    EXPECT_EQ(layout.topCornerRadius, c.top) << c.name;
    EXPECT_EQ(layout.bottomCornerRadius, c.bottom) << c.name;
    EXPECT_EQ(layout.compactOffset, c.offset) << c.name;
    EXPECT_EQ(layout.expandedPanelSize, c.expandedPanel) << c.name;
  }
}

TEST(NotchViewLayoutTest, CompactSidesAndTheirMeasurements) {
  // Content 40 and 30 wide measure 48 and 38 with their outer margins; the
  // row is 286 wide and its notch-wide gap lies on the centre line.
  const double leading = compactSideWidth(40);
  const double trailing = compactSideWidth(30);
  EXPECT_EQ(leading, 48);
  EXPECT_EQ(trailing, 38);
  const NotchViewLayout layout = layoutNotchView(notchInput(LedgelineState::compact, QSizeF(0, 0), leading, trailing));
  const double row = leading + 200 + trailing;
  EXPECT_EQ(row, 286);
  const double rowLeft = -row / 2 + layout.compactOffset;
  EXPECT_EQ(rowLeft + leading + 100, 0);
  EXPECT_FALSE(acceptsExpandedContentSize(QSizeF(1, 100)));
  EXPECT_FALSE(acceptsExpandedContentSize(QSizeF(100, 0.5)));
  EXPECT_TRUE(acceptsExpandedContentSize(QSizeF(1.5, 1.5)));
}

TEST(NotchViewLayoutTest, BackgroundContextCarriesTheExpandedPanel) {
  const NotchViewLayout layout = layoutNotchView(notchInput(LedgelineState::expanded, QSizeF(300, 100)));
  const NotchBackgroundContext context = notchBackgroundContext(layout, layout.size, 38, true, true);
  EXPECT_EQ(context, (NotchBackgroundContext{NotchBackgroundSurface::notchExpanded, QSizeF(360, 153), QSizeF(360, 153),
                                             15, 20, 38, true, true}));
}

TEST(NotchlessLayoutTest, CardUnderTheMenuBarOrOutOfSight) {
  const QSizeF notch = notchFrame(plain1440()).size();
  const NotchlessLayout expanded =
      layoutNotchlessView(LedgelineState::expanded, LedgelineStyle::automatic(), notch, QSizeF(300, 100));
  EXPECT_EQ(expanded.cardSize, QSizeF(330, 130));
  EXPECT_EQ(expanded.cornerRadius, 20);
  EXPECT_EQ(expanded.windowHeight, 170);
  EXPECT_EQ(expanded.cardRect(720), QRectF(195, 44, 330, 130));
  const NotchlessLayout compact =
      layoutNotchlessView(LedgelineState::compact, LedgelineStyle::automatic(), notch, QSizeF(300, 100));
  EXPECT_EQ(compact.offset, -170);
  EXPECT_LE(compact.cardRect(720).bottom(), 0);

  const NotchlessLayout twelve =
      layoutNotchlessView(LedgelineState::expanded, LedgelineStyle::floating(12), notch, QSizeF(300, 100));
  EXPECT_EQ(twelve.cornerRadius, 12);
  const NotchBackgroundContext context = notchlessBackgroundContext(twelve, 24, false, true);
  EXPECT_EQ(context, (NotchBackgroundContext{NotchBackgroundSurface::floating, QSizeF(330, 130), QSizeF(0, 0), 12, 12,
                                             24, false, true}));
}

class ListedShadows final : public NotchPanelBackgroundProvider {
 public:
  explicit ListedShadows(std::optional<std::vector<NotchPanelShadow>> list) : m_list(std::move(list)) {}
  Painter backgroundView(const NotchBackgroundContext&) override { return {}; }
  std::optional<std::vector<NotchPanelShadow>> expandedShadows() const override { return m_list; }

 private:
  std::optional<std::vector<NotchPanelShadow>> m_list;
};

TEST(PanelShadowsTest, FallbackValuesPerStateAndHover) {
  struct Case {
    LedgelineState state;
    bool emphasized;
    double opacity;
    double radius;
    double boost;
  };
  const Case cases[] = {
      {LedgelineState::expanded, false, 0.5, 10, 1}, {LedgelineState::expanded, true, 0.8, 20, 1.3},
      {LedgelineState::compact, false, 0, 10, 1},    {LedgelineState::compact, true, 0.8, 20, 1},
      {LedgelineState::hidden, false, 0, 0, 1},      {LedgelineState::hidden, true, 0.8, 0, 1},
  };
  for (const Case& c : cases) {
    const PanelShadows shadows =
        PanelShadows::forPanel(c.state, {LedgelineHoverBehavior::emphasizeOnHover}, c.emphasized, nullptr);
    EXPECT_FALSE(shadows.shadows.has_value());
    EXPECT_EQ(shadows.fallbackOpacity, c.opacity) << int(c.state) << c.emphasized;
    EXPECT_EQ(shadows.fallbackRadius, c.radius) << int(c.state) << c.emphasized;
    EXPECT_EQ(shadows.boost, c.boost) << int(c.state) << c.emphasized;
    EXPECT_EQ(shadows.drawn(), (std::vector<NotchPanelShadow>{{0, c.radius, c.opacity}}));
  }
  // Hovering without the emphasis option changes nothing.
  EXPECT_EQ(PanelShadows::forPanel(LedgelineState::expanded, {LedgelineHoverBehavior::holdOnHover}, true, nullptr)
                .fallbackOpacity,
            0.5);
}

TEST(PanelShadowsTest, ProviderLayersAreExactlyThree) {
  const NotchPanelShadow a{1, 2, 0.9};
  const NotchPanelShadow b{2, 3, 0.2};
  ListedShadows four(std::vector<NotchPanelShadow>{a, b, b, b});
  EXPECT_EQ(PanelShadows::forPanel(LedgelineState::expanded, {}, false, &four).drawn().size(), 3u);

  ListedShadows empty(std::vector<NotchPanelShadow>{});
  EXPECT_EQ(PanelShadows::forPanel(LedgelineState::expanded, {}, false, &empty).drawn(),
            (std::vector<NotchPanelShadow>(3, NotchPanelShadow{0, 0, 0})));

  ListedShadows one(std::vector<NotchPanelShadow>{a});
  const std::vector<NotchPanelShadow> boosted =
      PanelShadows::forPanel(LedgelineState::expanded, {LedgelineHoverBehavior::all}, true, &one).drawn();
  EXPECT_EQ(boosted[0], (NotchPanelShadow{1, 2, 1.0}));  // 0.9 x 1.3, at most opaque
  EXPECT_EQ(boosted[1], (NotchPanelShadow{0, 0, 0}));

  const PanelShadows compact =
      PanelShadows::forPanel(LedgelineState::compact, {LedgelineHoverBehavior::all}, true, &one);
  EXPECT_EQ(compact.drawn(), (std::vector<NotchPanelShadow>{{0, 20, 0.8}, {0, 0, 0}, {0, 0, 0}}));

  ListedShadows none(std::nullopt);
  EXPECT_FALSE(PanelShadows::forPanel(LedgelineState::expanded, {}, false, &none).shadows.has_value());
}

TEST(LedgelineEnvironmentTest, ValuesReachDescendantsAndDefaultOutside) {
  QWidget root;
  auto* side = new QWidget(&root);
  auto* inner = new QWidget(side);
  EXPECT_EQ(LedgelineEnvironment::notchStyle(inner), LedgelineStyle::automatic());
  EXPECT_EQ(LedgelineEnvironment::notchSection(inner), LedgelineSection::expanded);
  LedgelineEnvironment::setNotchStyle(&root, LedgelineStyle::notch(15, 21));
  LedgelineEnvironment::setNotchSection(side, LedgelineSection::compactLeading);
  EXPECT_EQ(LedgelineEnvironment::notchStyle(inner), LedgelineStyle::notch(15, 21));
  EXPECT_EQ(LedgelineEnvironment::notchSection(inner), LedgelineSection::compactLeading);
  EXPECT_EQ(LedgelineEnvironment::notchSection(&root), LedgelineSection::expanded);
  EXPECT_EQ(defaultLabelColor(inner), QColor(Qt::white));
  LedgelineEnvironment::setNotchStyle(&root, LedgelineStyle::standardFloating());
  EXPECT_NE(defaultLabelColor(inner), QColor(Qt::white));
}

TEST(LabelTest, StylesCompareByCase) {
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  const Label first = Label::image(picture);
  const Label second = Label::image(picture);
  EXPECT_EQ(first.iconStyle, second.iconStyle);
  EXPECT_NE(first.id, second.id);

  EXPECT_NE(Label::systemImage("gear", QColor(Qt::red)).iconStyle, Label::systemImage("gear").iconStyle);
  EXPECT_EQ(Label::systemImage("gear").iconStyle, Label::systemImage("gear").iconStyle);

  auto half = std::make_shared<double>(0.5);
  auto alsoHalf = std::make_shared<double>(0.5);
  const Label withOverlay =
      Label::progress(half, std::nullopt, [] { return Label::ViewPainter([](QPainter&, const QRectF&) {}); });
  EXPECT_EQ(withOverlay.iconStyle, Label::progress(alsoHalf).iconStyle);
  const Label notANumber = Label::progress(std::make_shared<double>(std::nan("")));
  EXPECT_FALSE(notANumber.iconStyle == notANumber.iconStyle);

  const Label custom = Label::customView([] { return Label::ViewPainter(); });
  EXPECT_NE(custom.iconStyle, Label::customView([] { return Label::ViewPainter(); }).iconStyle);
  const Label copy = custom;
  EXPECT_EQ(copy.iconStyle, custom.iconStyle);
  EXPECT_NE(Label::systemImage("gear").iconStyle, custom.iconStyle);
}

TEST(LabelTest, RingThicknessFollowsTheSection) {
  QWidget root;
  auto* compactSide = new QWidget(&root);
  LedgelineEnvironment::setNotchSection(compactSide, LedgelineSection::compactTrailing);
  auto* inRow = new LabelView(&root);
  auto* inSide = new LabelView(compactSide);
  const Label ring = Label::progress(std::make_shared<double>(0.75));
  inRow->setLabel(ring);
  inSide->setLabel(ring);
  inRow->resize(40, 40);
  inSide->resize(24, 24);
  ASSERT_TRUE(inRow->ring());
  EXPECT_EQ(inRow->ring()->thickness(), 4);
  EXPECT_EQ(inSide->ring()->thickness(), 3);
  // A new label is a new ring; the same one re-rendered keeps it.
  ProgressRing* kept = inRow->ring();
  inRow->setLabel(ring);
  EXPECT_EQ(inRow->ring(), kept);
  inRow->setLabel(Label::progress(std::make_shared<double>(0.75)));
  EXPECT_NE(inRow->ring(), nullptr);
}

TEST(ProgressRingTest, ArcGrowsInAfterATenthOfASecond) {
  EXPECT_EQ(progressRingAppear(0), 0);
  EXPECT_EQ(progressRingAppear(0.1), 0);
  EXPECT_GT(progressRingAppear(0.2), 0.3);  // a fast start
  EXPECT_LT(progressRingAppear(0.5), 1);
  EXPECT_NEAR(progressRingAppear(0.9), 1, 1e-9);
  EXPECT_NEAR(progressRingAppear(2), 1, 1e-9);
}

TEST(LedgelineModifiersTest, ScaleKeepsItsAnchorAndBlurFadesPastTheEdges) {
  const QRectF rect(10, 20, 100, 40);
  const QTransform fromTrailing = ScaleModifier{0, 1, QPointF(1, 0.5)}.transform(rect);
  EXPECT_EQ(fromTrailing.map(QPointF(110, 40)), QPointF(110, 40));
  EXPECT_EQ(fromTrailing.map(QPointF(10, 40)), QPointF(110, 40));
  const QTransform fromTop = ScaleModifier{1, 0.6, QPointF(0.5, 0)}.transform(rect);
  EXPECT_EQ(fromTop.map(QPointF(60, 60)), QPointF(60, 44));

  QImage block(20, 20, QImage::Format_ARGB32_Premultiplied);
  block.fill(Qt::black);
  const QImage blurred = BlurModifier{10}.apply(block);
  EXPECT_EQ(blurred.size(), QSize(40, 40));
  EXPECT_GT(qAlpha(blurred.pixel(20, 20)), 200);
  EXPECT_LT(qAlpha(blurred.pixel(1, 1)), 60);
  EXPECT_EQ(BlurModifier{0}.apply(block).size(), block.size());
}

}  // namespace
}  // namespace brevio
