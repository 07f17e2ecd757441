#include "panel/BrevioModel.h"
#include "panel/CommandBox.h"
#include "panel/ExpandedPanel.h"
#include "panel/PanelSurfaceView.h"
#include "panel/SurfaceShape.h"
#include "support/PlainWallpaper.h"
#include "support/RenderedContrast.h"
#include "ui/Theme.h"
#include "ui/glass/LiquidGlassSurface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace brevio {
namespace {

// The view's measurement reports, with a grow handler that records what the
// window is asked to hold and applies the change when told.
class SurfaceMeasures : public testing::Test {
 public:
  SurfaceMeasures() {
    state.setOnGrow([this](const QRectF& area, std::function<void()> done) {
      asked.append(area);
      pending = std::move(done);
    });
  }
  BrevioModel model;
  PanelSurfaceState state;
  PanelSurfaceView view{model, state, {}};
  QList<QRectF> asked;
  std::function<void()> pending;
};

TEST_F(SurfaceMeasures, NotchCardHeightChangesOnlyPastHalfAPoint) {
  view.reportNotchCardHeight(407.5);
  EXPECT_TRUE(asked.isEmpty());
  view.reportNotchCardHeight(407.6);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QRectF(-295, 0, 590, 407.6));
  EXPECT_EQ(state.notchPanelHeight(), 407);  // the window grows first
  pending();
  EXPECT_EQ(state.notchPanelHeight(), 407.6);

  state.setInkOut(PanelPlace::notchOpen);  // the notch card is fading out
  view.reportNotchCardHeight(300);
  EXPECT_EQ(asked.size(), 1);
}

TEST_F(SurfaceMeasures, FloatingCardRemembersItsIdleHeightAndGrowsOnlyWhileShown) {
  model.setMode(BrevioModel::Mode::Recording);
  view.reportFloatCardHeight(120);
  EXPECT_EQ(state.floatIdleHeight(), 90);
  EXPECT_TRUE(asked.isEmpty());  // not at the floating card

  model.setMode(BrevioModel::Mode::Idle);
  state.setSurface(PanelPlace::floatCard);
  view.reportFloatCardHeight(140);
  EXPECT_EQ(state.floatIdleHeight(), 140);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QRectF(-295, 44, 590, 140));
  state.setSurface(PanelPlace::floatPill);  // gone before the window grew
  pending();
  EXPECT_EQ(state.floatCardHeight(), 390);
}

TEST_F(SurfaceMeasures, BinKeepsItsRightEdge) {
  state.setBinRect(QRectF(300, 10, 140, 32));
  view.reportBinWidth(180);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QRectF(260, 10, 180, 32));
  pending();
  EXPECT_EQ(state.binRect(), QRectF(260, 10, 180, 32));
}

TEST_F(SurfaceMeasures, NotchPillPartsAskForTheWholePill) {
  state.applyScreen(QRectF(656, 0, 200, 32), 44, QRectF(0, 32, 1512, 950), std::nullopt);
  view.reportNotchPillLead(50);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QRectF(598, 0, 326, 32));
  pending();
  EXPECT_EQ(state.notchPillLead(), 50);
}

// Pokes the model once, the moment the first view is put into the layer,
// as a view that reports its size or state while it is being built does.
class ChangeWhileBuilding : public QObject {
 public:
  explicit ChangeWhileBuilding(BrevioModel& model) : m_model(model) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && !m_poked) {
      m_poked = true;
      m_model.setProblemText(QStringLiteral("changed while a view is built"));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  BrevioModel& m_model;
  bool m_poked = false;
};

// The floating card's "Ask about this meeting…" hint keeps 3:1 on what the
// card draws behind it: its glass, baked from the desktop picture (black,
// white, or none: the dark gradient), in both appearances.
TEST(PanelSurfaceContent, TheAskHintStaysReadableOnTheFloatingCard) {
  for (const QColor picture : {QColor(), QColor(Qt::black), QColor(Qt::white)}) {
    const std::string under = picture.isValid() ? picture.name().toStdString() + " picture" : "no picture";
    const test::PlainWallpaper wallpaper(picture);
    ASSERT_TRUE(wallpaper.ready());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
      BrevioModel model;
      model.setMode(BrevioModel::Mode::Recording);
      PanelSurfaceState state;
      PanelSurfaceView view{model, state, {}};
      const char* name = appearance == Appearance::dark ? "dark" : "light";
      Theme::setAppearanceName(&view, QString::fromLatin1(name));
      view.setTheme(appearance);
      view.setAttribute(Qt::WA_TranslucentBackground);
      view.resize(700, 600);
      state.applyScreen(QRectF(300, 0, 100, 0), 40, QRectF(0, 0, 700, 600), std::nullopt);
      state.setGlassFloating(true);
      state.setTucked(false);
      state.setSurface(PanelPlace::floatCard);
      state.setInk(PanelPlace::floatCard);
      view.show();
      auto* glass = view.findChild<LiquidGlassSurface*>();
      ASSERT_NE(glass, nullptr);
      QSignalSpy baked(glass, &LiquidGlassSurface::baked);
      view.repaint();
      ASSERT_TRUE(baked.wait(20000)) << name << " on " << under;
      QCoreApplication::processEvents();
      auto* box = view.findChild<CommandBox*>();
      ASSERT_NE(box, nullptr) << name;
      ASSERT_TRUE(box->placeholder()->isVisible()) << name;
      ASSERT_EQ(box->placeholder()->text(), QStringLiteral("Ask about this meeting\u2026"));
      const QRect hint(box->placeholder()->mapTo(&view, QPoint()), box->placeholder()->size());
      const test::RenderedText text = test::renderedText(test::renderedSharply(view), hint);
      EXPECT_GE(text.contrast, 3.0) << name << " on " << under << ": " << text.ink.name().toStdString() << " on "
                                    << text.background.name().toStdString();
    }
  }
}

// The panel once drew two cards on top of each other for a whole recording:
// a change that arrived while the card was being built asked for the content
// again, found no card yet and built a second one, and the first build then
// took the place over it. A place has one view, however the changes fall.
TEST(PanelSurfaceContent, AChangeWhileACardIsBuiltNeverMakesASecondCard) {
  BrevioModel model;
  PanelSurfaceState state;
  PanelSurfaceView view{model, state, {}};
  view.resize(700, 500);
  ChangeWhileBuilding poke(model);
  for (QWidget* child : view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    child->installEventFilter(&poke);
  state.setTucked(false);
  state.setSurface(PanelPlace::floatCard);
  state.setInk(PanelPlace::floatCard);
  EXPECT_EQ(view.findChildren<PanelChrome*>().size(), 1);
  state.setSurface(PanelPlace::floatPill);
  state.setInk(PanelPlace::floatPill);
  EXPECT_EQ(view.findChildren<PanelChrome*>().size(), 0);
}

TEST(SurfaceShape, TopCornersRoundOnlyAwayFromTheScreenEdge) {
  const CornerRadii radii{20, 20, 20, 20};
  const QRectF rect(0, 0, 200, 100);
  // A point just inside the top-left corner lies outside a rounded corner.
  const QPointF corner(1, 1);
  EXPECT_TRUE(surfaceShapePath(rect, radii, 0).contains(corner));
  EXPECT_FALSE(surfaceShapePath(rect, radii, 18).contains(corner));
  EXPECT_FALSE(surfaceShapePath(rect.translated(0, 50), radii, 50).contains(corner + QPointF(0, 50)));
  // Bottom corners always keep their radius.
  EXPECT_FALSE(surfaceShapePath(rect, radii, 0).contains(QPointF(1, 99)));
  EXPECT_EQ(drawnRadii(PanelPlace::notchOpen, {0, 0, 20, 20}), (CornerRadii{20, 20, 20, 20}));
  EXPECT_EQ(drawnRadii(PanelPlace::notchPill, {0, 0, 14, 14}), (CornerRadii{16, 16, 14, 14}));
}

TEST(SurfaceShape, BandFadesBySmootherstep) {
  EXPECT_DOUBLE_EQ(notchBandStopOpacity(0), 1);
  EXPECT_DOUBLE_EQ(notchBandStopOpacity(12), 0.5);
  EXPECT_DOUBLE_EQ(notchBandStopOpacity(24), 0);
  EXPECT_GT(notchBandStopOpacity(6), 0.8);
}

}  // namespace
}  // namespace brevio
