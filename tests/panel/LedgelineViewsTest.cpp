// The kit's views: the panel at the notch, the floating card, the content
// host's shadows and the info panel, with a picture of every state.

#include "LedgelineKitTestSupport.h"
#include "panel/LedgelineKit/InfoViews.h"
#include "panel/LedgelineKit/LedgelineInfo.h"
#include "panel/LedgelineKit/LedgelinePanel.h"
#include "panel/LedgelineKit/NotchContentView.h"
#include "panel/LedgelineKit/NotchView.h"
#include "panel/LedgelineKit/NotchlessView.h"
#include "panel/LedgelineKit/TransitionSlot.h"
#include "ui/LedgelineKit/LedgelineEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>

namespace brevio {
namespace {

// Saves a picture of the kit's window where the team looks at pictures.
void savePicture(Ledgeline& kit, const QString& name, QRect area = {}) {
  ASSERT_TRUE(kit.panel());
  QImage shot(kit.panel()->size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(QColor(70, 110, 160));  // a desktop behind the clear window
  {
    QPainter painter(&shot);
    kit.panel()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  if (!area.isEmpty()) shot = shot.copy(area);
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/ledgeline-screens");
  QDir().mkpath(folder);
  ASSERT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
  const QString team = QStringLiteral("/work/screens/notch");
  if (QDir(team).exists()) shot.save(team + QLatin1Char('/') + name + QStringLiteral(".png"));
}

NotchContentView* host(Ledgeline& kit) { return kit.panel()->findChild<NotchContentView*>(); }

class Painted final : public NotchPanelBackgroundProvider {
 public:
  Painter backgroundView(const NotchBackgroundContext& context) override {
    contexts.push_back(context);
    return [](QPainter& painter, const QRectF& rect) {
      QLinearGradient wash(rect.topLeft(), rect.bottomRight());
      wash.setColorAt(0, QColor(40, 60, 120));
      wash.setColorAt(1, QColor(120, 40, 100));
      painter.fillRect(rect, wash);
    };
  }
  std::optional<std::vector<NotchPanelShadow>> expandedShadows() const override {
    return NotchPanelShadow::standardStack();
  }
  std::vector<NotchBackgroundContext> contexts;
};

using LedgelineViewsTest = LedgelineKitTest;

TEST_F(LedgelineViewsTest, NotchViewOutlinesEveryState) {
  Ledgeline kit(
      {}, LedgelineStyle::standardNotch(), [] { return fixedContent(300, 100, "expanded content"); },
      [] { return fixedContent(40, 20, "L"); }, [] { return fixedContent(30, 20, "T"); });
  start(kit.compact(kitNotchedScreen()));
  run(1.5);
  NotchView* view = host(kit)->notchView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->compactLeadingWidth(), 48);
  EXPECT_EQ(view->compactTrailingWidth(), 38);
  EXPECT_EQ(view->presentedRect().size(), QSizeF(298, 38));
  EXPECT_EQ(view->layout().compactOffset, -5);
  // The notch-wide gap between the sides sits on the window's centre line.
  const double centre = view->width() / 2.0;
  const QRect leading = view->compactLeadingSlot()->content()->geometry().translated(view->compactLeadingSlot()->pos());
  const QRect trailing =
      view->compactTrailingSlot()->content()->geometry().translated(view->compactTrailingSlot()->pos());
  EXPECT_EQ(leading.right() + 1, centre - 100);
  EXPECT_EQ(trailing.left(), centre + 100);
  EXPECT_TRUE(view->compactLeadingSlot()->content()->isVisible());
  savePicture(kit, "ledgeline-notch-compact", QRect(0, 0, view->width(), 80));

  start(kit.expand(kitNotchedScreen()));
  run(1.5);
  EXPECT_EQ(view->presentedRect(), QRectF(centre - 180, 0, 360, 153));
  EXPECT_EQ(view->layout().topCornerRadius, 15);
  EXPECT_EQ(view->layout().bottomCornerRadius, 20);
  EXPECT_FALSE(view->compactLeadingSlot()->isVisible());
  EXPECT_TRUE(view->expandedSlot()->content()->isVisible());
  // The panel takes clicks on its outline only.
  const QPainterPath shape = kit.panel()->contentShape();
  EXPECT_TRUE(shape.contains(QPointF(centre, 100)));
  EXPECT_FALSE(shape.contains(QPointF(centre - 175, 150)));  // beside a bottom corner
  EXPECT_FALSE(shape.contains(QPointF(centre, 160)));
  savePicture(kit, "ledgeline-notch-expanded", QRect(0, 0, view->width(), 200));

  start(kit.hide());
  run(0.1);
  EXPECT_EQ(view->presentedRect().height() < 153, true) << "the outline shrinks while it hides";
  EXPECT_FALSE(kit.panel()->contentShape().contains(QPointF(centre, 140)));
  run(0.25);
  EXPECT_EQ(view->layout().size, QSizeF(212, 38));
  EXPECT_NEAR(view->presentedRect().height(), 38, 4);  // nearly settled
  savePicture(kit, "ledgeline-notch-hidden", QRect(0, 0, view->width(), 80));
}

TEST_F(LedgelineViewsTest, SwitchingASideOffForgetsItsWidth) {
  Ledgeline kit(
      {}, LedgelineStyle::standardNotch(), [] { return fixedContent(300, 100); }, [] { return fixedContent(40, 20); },
      [] { return fixedContent(30, 20); });
  start(kit.compact(kitNotchedScreen()));
  run(1.5);
  NotchView* view = host(kit)->notchView();
  kit.setDisableCompactLeading(true);
  EXPECT_EQ(view->compactLeadingWidth(), 0);
  EXPECT_EQ(view->layout().size.width(), 38 + 200 + 12);
  run(0.1);
  EXPECT_TRUE(view->isMoving()) << "the strip re-centres with a spring";
  run(1);
  EXPECT_EQ(view->presentedRect().width(), 250);
  // Leaving by a state change keeps the measured width.
  start(kit.expand(kitNotchedScreen()));
  run(1.5);
  EXPECT_EQ(view->compactTrailingWidth(), 38);
}

TEST_F(LedgelineViewsTest, BackgroundProviderDrawsUnderTheNotchAndGetsItsContext) {
  Painted provider;
  Ledgeline kit({LedgelineHoverBehavior::all}, LedgelineStyle::standardNotch(),
                [] { return fixedContent(300, 100, "over the provider's picture"); });
  kit.setBackgroundProvider(&provider);
  start(kit.expand(kitNotchedScreen()));
  run(1.5);
  ASSERT_FALSE(provider.contexts.empty());
  savePicture(kit, "ledgeline-notch-expanded-provider", QRect(0, 0, kit.panel()->width(), 200));
  const NotchBackgroundContext last = provider.contexts.back();
  EXPECT_EQ(last, (NotchBackgroundContext{NotchBackgroundSurface::notchExpanded, QSizeF(360, 153), QSizeF(360, 153), 15,
                                          20, 38, true, true}));
  // Expanded with a provider: its three layers; hovered, boosted.
  EXPECT_EQ(host(kit)->shadows().drawn().size(), 3u);
  kit.updateHover(true);
  EXPECT_EQ(host(kit)->shadows().boost, 1.3);
}

TEST_F(LedgelineViewsTest, FloatingCardSlidesDownAndAway) {
  Ledgeline kit({}, LedgelineStyle::automatic(), [] { return fixedContent(300, 100, "on the card"); });
  start(kit.expand(kitPlainScreen()));
  run(1.5);
  NotchContentView* content = host(kit);
  ASSERT_TRUE(content->notchlessView());
  EXPECT_EQ(content->style(), LedgelineStyle::standardFloating());
  NotchlessView* card = content->notchlessView();
  EXPECT_EQ(card->presentedCard(), QRectF((card->width() - 330) / 2.0, 44, 330, 130));
  EXPECT_EQ(card->backgroundContext().surface, NotchBackgroundSurface::floating);
  EXPECT_EQ(content->shadows().drawn(), (std::vector<NotchPanelShadow>{{0, 10, 0.5}}));
  savePicture(kit, "ledgeline-floating-expanded", QRect(0, 0, card->width(), 220));

  start(kit.hide());
  run(0.2);
  EXPECT_LT(card->presentedCard().top(), 44);
  EXPECT_EQ(card->layout().offset, -170);
  run(1);
  EXPECT_FALSE(kit.panel());
}

TEST_F(LedgelineViewsTest, InfoNotchFollowsItsLabels) {
  LedgelineInfo withIcon(Label::systemImage("microphone"), "Listening", std::nullopt);
  EXPECT_TRUE(withIcon.shouldSkipHideWhenConverting());
  ASSERT_TRUE(withIcon.compactLeading());
  EXPECT_EQ(withIcon.compactLeading()->id, withIcon.icon()->id);
  EXPECT_FALSE(withIcon.internalLedgeline()->disableCompactLeading());
  EXPECT_TRUE(withIcon.internalLedgeline()->disableCompactTrailing());
  EXPECT_FALSE(withIcon.textColor());

  LedgelineInfo bare(std::nullopt, "Nothing");
  EXPECT_FALSE(bare.compactLeading());
  EXPECT_TRUE(bare.internalLedgeline()->disableCompactLeading());
  EXPECT_TRUE(bare.shouldSkipHideWhenConverting());

  LedgelineInfo ownLeading(Label::systemImage("gear"), "Settings", "Saved", Label::systemImage("check"));
  EXPECT_FALSE(ownLeading.shouldSkipHideWhenConverting());
  ownLeading.setCompactTrailing(Label::systemImage("x"));
  EXPECT_FALSE(ownLeading.internalLedgeline()->disableCompactTrailing());
  ownLeading.setCompactTrailing(std::nullopt);
  EXPECT_TRUE(ownLeading.internalLedgeline()->disableCompactTrailing());
}

TEST_F(LedgelineViewsTest, InfoNotchConvertsStraightAcrossWithItsIcon) {
  LedgelineInfo info(Label::systemImage("microphone"), "Listening", "Dictation is on", std::nullopt,
                     Label::progress(std::make_shared<double>(0.75)), {}, LedgelineStyle::standardNotch());
  start(info.expand(kitNotchedScreen()));
  run(1.5);
  auto* row = qobject_cast<InfoView*>(info.internalLedgeline()->expandedContent());
  auto* leading = qobject_cast<CompactLeadingView*>(info.internalLedgeline()->compactLeadingContent());
  ASSERT_TRUE(row && leading);
  EXPECT_TRUE(row->isGeometrySource());
  EXPECT_FALSE(leading->isGeometrySource());
  EXPECT_EQ(row->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
  const QColor faint = row->descriptionLabel()->palette().color(QPalette::WindowText);
  EXPECT_EQ(faint.rgb(), QColor(Qt::white).rgb());
  EXPECT_NEAR(faint.alphaF(), 0.5, 0.01);
  savePicture(*info.internalLedgeline(), "ledgeline-info-expanded",
              QRect(0, 0, info.internalLedgeline()->panel()->width(), 120));

  start(info.compact(kitNotchedScreen()));
  EXPECT_EQ(info.internalLedgeline()->state(), LedgelineState::compact) << "no pass through hidden";
  run(1.5);
  EXPECT_TRUE(leading->isGeometrySource());
  EXPECT_FALSE(row->isGeometrySource());
  savePicture(*info.internalLedgeline(), "ledgeline-info-compact",
              QRect(0, 0, info.internalLedgeline()->panel()->width(), 80));

  info.setShouldSkipHideWhenConverting(false);
  start(info.expand(kitNotchedScreen()));
  EXPECT_EQ(info.internalLedgeline()->state(), LedgelineState::hidden);
  EXPECT_FALSE(leading->isGeometrySource());
  run(1.5);
  EXPECT_EQ(info.internalLedgeline()->state(), LedgelineState::expanded);
  EXPECT_FALSE(row->isGeometrySource());

  info.setTextColor(QColor(Qt::red));
  EXPECT_EQ(row->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
  const QColor faintRed = row->descriptionLabel()->palette().color(QPalette::WindowText);
  EXPECT_EQ(faintRed.rgb(), QColor(Qt::red).rgb());
  EXPECT_NEAR(faintRed.alphaF(), 0.5, 0.01);
}

TEST_F(LedgelineViewsTest, InfoTextsOnAFloatingCardUseTheTextColours) {
  LedgelineInfo info(std::nullopt, "Saved", "Your note is in the vault", std::nullopt, std::nullopt, {},
                     LedgelineStyle::automatic());
  start(info.expand(kitPlainScreen()));
  run(1.5);
  auto* row = qobject_cast<InfoView*>(info.internalLedgeline()->expandedContent());
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->icon()->isVisible());
  EXPECT_EQ(LedgelineEnvironment::notchStyle(row), LedgelineStyle::standardFloating());
  EXPECT_NE(row->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
  savePicture(*info.internalLedgeline(), "ledgeline-info-floating",
              QRect(0, 0, info.internalLedgeline()->panel()->width(), 140));
  // No compact form on a floating card.
  start(info.compact(kitPlainScreen()));
  EXPECT_EQ(info.internalLedgeline()->state(), LedgelineState::hidden);
}

}  // namespace
}  // namespace brevio
