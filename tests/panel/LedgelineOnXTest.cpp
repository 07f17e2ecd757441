// The kit's real window on an X server: Xvfb runs for the test, and a child
// copy of this test program shows the panel on the xcb platform above a
// plain window and clicks with xdotool. Clicks beside the drawn shape must
// reach the window below, in every state and while the shape moves; clicks
// inside reach the kit. Pictures of every state are saved.

#include "XvfbChild.h"
#include "support/PumpUntil.h"
#include "panel/LedgelineKit/Ledgeline.h"
#include "panel/LedgelineKit/LedgelinePanel.h"
#include "panel/LedgelineKit/NotchContentView.h"
#include "platform/desktop/ScreenLayer.h"
#include "platform/desktop/X11WindowTraits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

constexpr char kChildVariable[] = "BREVIO_LEDGELINE_X_CHILD";
constexpr char kShotsVariable[] = "BREVIO_LEDGELINE_X_SHOTS";

// The one X screen reports a 200 x 32 notch at its top centre, as a notched
// display would; Linux screens report none.
class NotchedDesktop final : public ScreenLayer {
 public:
  QList<ScreenGeometry> screens() const override {
    QList<ScreenGeometry> all = m_desktop.screens();
    if (all.isEmpty()) return {};
    ScreenGeometry& main = all.first();
    const double strip = (main.frame.width() - 200) / 2;
    main.visibleFrame = QRectF(main.frame.x(), main.frame.y(), main.frame.width(), main.frame.height() - 32);
    main.safeAreaTop = 32;
    main.auxiliaryTopLeftWidth = strip;
    main.auxiliaryTopRightWidth = strip;
    return {main};
  }
  QPointF mouseLocation() const override { return m_desktop.mouseLocation(); }
  bool leftButtonHeld() const override { return m_desktop.leftButtonHeld(); }

 private:
  DesktopScreenLayer m_desktop;
};

// Clicks at `p` and waits until the press has reached one of this process's
// windows (the one below or the panel's): where it went is then settled,
// however long a busy machine takes to deliver it.
void clickAt(QPointF p) {
  test::WindowPressCounter counter;
  const QStringList arguments{QStringLiteral("mousemove"), QString::number(qRound(p.x())),
                              QString::number(qRound(p.y())), QStringLiteral("click"), QStringLiteral("1")};
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
  ASSERT_TRUE(test::pumpUntil([&] { return counter.presses > 0; }, 30000)) << "the click reached no window";
  test::pumpEventsFor(50);
}

QImage grab(const QRect& native) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, native.x(), native.y(), native.width(), native.height())
      .toImage();
}

void save(const QImage& image, const QString& name) {
  const QString folder = qEnvironmentVariable(kShotsVariable);
  ASSERT_FALSE(folder.isEmpty());
  QDir().mkpath(folder);
  ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name));
}

// The drawn shape in native screen coordinates.
QPainterPath nativeShape(Ledgeline& kit) {
  return kit.panel()->contentShape().translated(kit.panel()->geometry().topLeft());
}

void awaitWithoutClock(QCoro::Task<void> task) {
  bool done = false;
  [](QCoro::Task<void> inner, bool& flag) -> QCoro::Task<void> {
    co_await std::move(inner);
    flag = true;
  }(std::move(task), done);
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 30000) test::pumpEventsFor(20);
}

// Waits until the drawn shape has stopped changing: the transition is over,
// however few of its frames a busy machine drew.
void awaitShapeAtRest(Ledgeline& kit) {
  QRectF last;
  int unchangedLooks = 0;
  test::pumpUntil(
      [&] {
        test::pumpEventsFor(30);
        const QRectF now = kit.panel() ? nativeShape(kit).boundingRect() : QRectF();
        unchangedLooks = !now.isEmpty() && now == last ? unchangedLooks + 1 : 0;
        last = now;
        return unchangedLooks >= 10;
      },
      30000);
}

TEST(LedgelineOnX, ChildClicksBesideAndInsideTheShape) {
  if (!qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "runs as the child of RealWindowUnderXvfb";
  NotchedDesktop screens;
  ScreenLayer::overrideShared(&screens);
  ASSERT_EQ(screens.screens().size(), 1);
  const ScreenGeometry screen = screens.screens().first();

  test::BelowWindow below;
  below.setGeometry(0, 0, 1280, 800);
  below.show();
  test::pumpEventsFor(300);

  int kitPresses = 0;
  auto* button = new QPushButton(QStringLiteral("Press me"));
  button->setFixedSize(300, 100);
  QObject::connect(button, &QPushButton::pressed, [&] { ++kitPresses; });
  auto owned = std::make_unique<Ledgeline>(
      LedgelineHoverBehavior{LedgelineHoverBehavior::emphasizeOnHover}, LedgelineStyle::automatic(),
      [button] { return button; },
      [] {
        auto* left = new QPushButton(QStringLiteral("L"));
        left->setFixedSize(40, 20);
        return left;
      },
      [] {
        auto* right = new QPushButton(QStringLiteral("R"));
        right->setFixedSize(30, 20);
        return right;
      });
  Ledgeline& kit = *owned;

  // Expanded: the button inside takes the click, a click beside the panel
  // inside the window's clear area reaches the window below.
  awaitWithoutClock(kit.expand(screen));
  // The unfolding springs past its height and settles; a loaded machine
  // draws fewer of its frames in the same time.
  constexpr double kExpandedHeight = 32 + 100 + 15;
  test::pumpUntil([&] { return kit.panel() && nativeShape(kit).boundingRect().height() == kExpandedHeight; });
  ASSERT_TRUE(kit.panel());
  const QRect window = kit.panel()->geometry();
  const QRectF expanded = nativeShape(kit).boundingRect();
  EXPECT_EQ(expanded.height(), kExpandedHeight);
  save(grab(QRect(window.x(), 0, window.width(), 240)), QStringLiteral("ledgeline-x-notch-expanded.png"));
  clickAt(QPointF(expanded.left() - 30, expanded.top() + 60));
  EXPECT_EQ(below.presses, 1) << "beside the panel";
  clickAt(QPointF(window.center().x(), window.bottom() - 20));
  EXPECT_EQ(below.presses, 2) << "in the window's clear lower part";
  clickAt(QPointF(expanded.center().x(), expanded.top() + 32 + 50));
  EXPECT_EQ(kitPresses, 1) << "on the button inside the panel";
  EXPECT_EQ(below.presses, 2);

  // Compact: beside the strip goes through, on it stays in the kit.
  awaitWithoutClock(kit.compact(screen));
  test::pumpUntil([&] { return kit.panel() && nativeShape(kit).boundingRect().height() == 32; });
  ASSERT_EQ(kit.state(), LedgelineState::compact);
  const QRectF strip = nativeShape(kit).boundingRect();
  EXPECT_EQ(strip.height(), 32);
  save(grab(QRect(window.x(), 0, window.width(), 120)), QStringLiteral("ledgeline-x-notch-compact.png"));
  clickAt(QPointF(strip.center().x(), strip.bottom() + 20));
  EXPECT_EQ(below.presses, 3) << "just under the strip";
  clickAt(QPointF(strip.center().x(), strip.top() + 10));
  EXPECT_EQ(below.presses, 3) << "on the strip";

  // While the panel unfolds, a click beside where it is heading still goes
  // through: the window takes clicks only on the shape drawn at the moment.
  // A slow unfolding: the click lands while it is still under way even when
  // a busy machine is slow to start xdotool.
  kit.transitionConfiguration.skipIntermediateHides = true;
  kit.transitionConfiguration.conversionAnimation = Curve::easeInOut(8.0);
  awaitWithoutClock(kit.expand(screen));
  test::pumpEventsFor(100);
  const QRectF moving = nativeShape(kit).boundingRect();
  EXPECT_LT(moving.height(), 147) << "still unfolding";
  clickAt(QPointF(expanded.left() + 20, expanded.bottom() - 10));
  EXPECT_LT(nativeShape(kit).boundingRect().height(), 147) << "still unfolding as the click landed";
  EXPECT_EQ(below.presses, 4) << "inside the final outline, outside the one drawn now";
  save(grab(QRect(window.x(), 0, window.width(), 240)), QStringLiteral("ledgeline-x-notch-unfolding.png"));
  test::pumpUntil([&] { return nativeShape(kit).boundingRect().height() == kExpandedHeight; }, 30000);

  // Hidden with the window up (as after a change of screens): only the
  // notch's own outline is left, and a click anywhere else in the window
  // reaches the window below.
  kit.transitionConfiguration = {};
  awaitWithoutClock(kit.hide());
  test::pumpUntil([&] { return !kit.panel(); });
  EXPECT_FALSE(kit.panel());
  kit.screenParametersChanged();
  test::pumpUntil([&] { return kit.panel() && nativeShape(kit).boundingRect().height() == 32; });
  ASSERT_TRUE(kit.panel());
  EXPECT_EQ(kit.state(), LedgelineState::hidden);
  const QRectF notch = nativeShape(kit).boundingRect();
  EXPECT_NEAR(notch.width(), 212 - 1, 1);
  EXPECT_EQ(notch.height(), 32);
  save(grab(QRect(window.x(), 0, window.width(), 120)), QStringLiteral("ledgeline-x-notch-hidden.png"));
  clickAt(QPointF(expanded.center().x(), expanded.top() + 32 + 50));
  EXPECT_EQ(below.presses, 5) << "where the button was";
  EXPECT_EQ(kitPresses, 1);
  clickAt(QPointF(notch.center().x() + 80, notch.center().y()));
  EXPECT_EQ(below.presses, 5) << "on the notch's outline";

  owned.reset();

  // Floating: the card takes its clicks, around it they go through.
  ScreenLayer::overrideShared(nullptr);
  const ScreenGeometry plain = ScreenLayer::shared().screens().first();
  Ledgeline card({}, LedgelineStyle::automatic(), [] { return new QPushButton(QStringLiteral("On the card")); });
  awaitWithoutClock(card.expand(plain));
  awaitShapeAtRest(card);
  const QRectF cardShape = nativeShape(card).boundingRect();
  EXPECT_GT(cardShape.top(), 15);
  save(grab(QRect(card.panel()->geometry().x(), 0, card.panel()->width(), 160)),
       QStringLiteral("ledgeline-x-floating-expanded.png"));
  clickAt(QPointF(cardShape.center().x(), cardShape.top() - 8));
  EXPECT_EQ(below.presses, 6) << "above the card";
  clickAt(cardShape.center());
  EXPECT_EQ(below.presses, 6) << "on the card";
  awaitWithoutClock(card.hide());
  test::pumpEventsFor(300);
}

TEST(LedgelineOnX, RealWindowUnderXvfb) {
  if (qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "this copy is the child";
  test::runChildUnderXvfb(QStringLiteral("LedgelineOnX.ChildClicksBesideAndInsideTheShape"), kChildVariable,
                          kShotsVariable, QStringLiteral("1280x800x24"), QStringLiteral("ledgeline-x-screens"),
                          QStringLiteral("/work/screens/notch"));
}

}  // namespace
}  // namespace brevio
