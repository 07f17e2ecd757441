// The panel's real window on an X server: Xvfb runs for the test, and a
// child copy of this test program drives the panel on the xcb platform with
// xdotool (this process runs offscreen). Screenshots of every place are saved.

#include "panel/BrevioController.h"
#include "panel/BrevioModel.h"
#include "panel/BrevioPanel.h"
#include "panel/PanelSurfaceView.h"
#include "platform/desktop/ScreenLayer.h"
#include "platform/desktop/X11WindowTraits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include "XvfbChild.h"

namespace brevio {
namespace {

constexpr char kChildVariable[] = "BREVIO_PANEL_X_CHILD";
constexpr char kShotsVariable[] = "BREVIO_PANEL_X_SHOTS";

// The one X screen, 2048 wide, as two screens side by side: the left one
// reports a 200-point notch, as a notched display would; the right one has a
// 25-point bar at its top.
class SideBySideScreens final : public ScreenLayer {
 public:
  QList<ScreenGeometry> screens() const override {
    const QList<ScreenGeometry> all = m_desktop.screens();
    if (all.isEmpty()) return {};
    const QRectF f = all.first().frame;
    const double half = f.width() / 2;
    const double menuBar = (half - 200) / 2;
    return {
        {QStringLiteral("left"), QRectF(f.x(), f.y(), half, f.height()), QRectF(f.x(), f.y(), half, f.height() - 32),
         32, menuBar, menuBar},
        {QStringLiteral("right"), QRectF(f.x() + half, f.y(), half, f.height()),
         QRectF(f.x() + half, f.y(), half, f.height() - 25), 0, {}, {}},
    };
  }
  QPointF mouseLocation() const override { return m_desktop.mouseLocation(); }
  bool leftButtonHeld() const override { return m_desktop.leftButtonHeld(); }

 private:
  DesktopScreenLayer m_desktop;
};

void xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
  test::pumpEventsFor(150);
}

QStringList point(QPointF p) {
  return {QString::number(qRound(p.x())), QString::number(qRound(p.y()))};
}

QImage grab(const QRect& native) {
  return QGuiApplication::primaryScreen()->grabWindow(0, native.x(), native.y(), native.width(), native.height())
      .toImage();
}

void save(const QImage& image, const QString& name) {
  const QString folder = qEnvironmentVariable(kShotsVariable);
  ASSERT_FALSE(folder.isEmpty());
  QDir().mkpath(folder);
  ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name));
}

// Where the surface is drawn, in native screen coordinates.
QRectF nativeSurface(BrevioController& controller) {
  return controller.surfaceView()->presentedSurface().translated(controller.panel()->geometry().topLeft());
}

TEST(PanelOnX, ChildDrivesTheRealWindow) {
  if (!qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "runs as the child of RealWindowUnderXvfb";
  SideBySideScreens screens;
  ScreenLayer::overrideShared(&screens);
  ASSERT_EQ(screens.screens().size(), 2);
  const ScreenGeometry left = screens.screens()[0];

  test::BelowWindow below;
  below.setGeometry(0, 0, 2048, 768);
  below.show();
  test::pumpEventsFor(300);

  BrevioModel model;
  BrevioController controller(model);
  auto showAndShoot = [&](PanelPlace place, const std::function<void()>& ask) {
    ask();
    test::pumpEventsFor(1200);
    ASSERT_EQ(controller.visiblePlace(), place);
    const QRectF surface = nativeSurface(controller);
    const QImage shot = grab(QRect(0, 0, 1024, 480));
    save(shot, QStringLiteral("panel-%1.png").arg(QString::fromLatin1(panelPlaceName(place))));
    // The surface is drawn; around it, inside the window, the window below shows.
    const QPoint middle = surface.center().toPoint();
    EXPECT_NE(QColor(shot.pixel(middle)), test::kBelowColour) << panelPlaceName(place);
    const QRect window = controller.panel()->geometry();
    if (surface.left() - window.left() > 4) {
      EXPECT_EQ(QColor(shot.pixel(window.left() + 2, qRound(surface.center().y()))), test::kBelowColour)
          << panelPlaceName(place);
    }
  };

  showAndShoot(PanelPlace::notchPill, [&] { controller.show(PanelPlace::notchPill, left); });
  showAndShoot(PanelPlace::notchOpen, [&] { controller.show(PanelPlace::notchOpen, left); });
  showAndShoot(PanelPlace::notchBin, [&] {
    const QRectF card = controller.state().rect(PanelPlace::notchOpen).translated(-controller.state().origin());
    controller.showBin(QRectF(card.center().x() + 40, 8, 80, 24));
  });
  showAndShoot(PanelPlace::floatCard, [&] { controller.show(PanelPlace::floatCard, left); });
  showAndShoot(PanelPlace::floatBin, [&] {
    const QRectF card = controller.state().rect(PanelPlace::floatCard).translated(-controller.state().origin());
    controller.showBin(QRectF(card.right() - 120, card.top() + 30, 100, 30));
  });
  showAndShoot(PanelPlace::floatPill, [&] { controller.show(PanelPlace::floatPill, left); });

  BrevioPanel& panel = *controller.panel();
  EXPECT_TRUE(X11WindowTraits::netWmState(panel.windowHandle()).contains("_NET_WM_STATE_STICKY"));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // A click inside the window but beside the pill reaches the window below;
  // one on the pill does not.
  const QRectF pill = nativeSurface(controller);
  const QRect window = panel.geometry();
  ASSERT_GT(pill.top() - window.top(), 10);
  xdotool(QStringList{QStringLiteral("mousemove")} + point(QPointF(pill.center().x(), window.top() + 5)) +
          QStringList{QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_EQ(below.presses, 1);
  xdotool(QStringList{QStringLiteral("mousemove")} + point(pill.center()));
  test::pumpEventsFor(200);
  EXPECT_TRUE(controller.hovering());
  xdotool({QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_EQ(below.presses, 1);
  EXPECT_EQ(panel.geometry(), window);  // a click is no drag

  // A hand that moves onto the pill and presses before the panel has looked
  // at the pointer again still presses the pill: the move and the click are
  // one xdotool run, during which this process handles no events.
  xdotool(QStringList{QStringLiteral("mousemove")} + point(QPointF(pill.center().x(), window.top() + 5)));
  test::pumpEventsFor(200);
  ASSERT_FALSE(controller.hovering());
  xdotool(QStringList{QStringLiteral("mousemove")} + point(pill.center()) +
          QStringList{QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_EQ(below.presses, 1) << "the press went through the pill to the window below";

  // Dragging the pill onto the right screen moves the panel there.
  xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  for (int step = 1; step <= 10; ++step) {
    xdotool(QStringList{QStringLiteral("mousemove")} + point(pill.center() + QPointF(100 * step, 20 * step)));
  }
  xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  test::pumpEventsFor(1000);
  ASSERT_TRUE(controller.screen());
  EXPECT_EQ(controller.screen()->name, QStringLiteral("right"));
  EXPECT_FALSE(controller.dragged());
  const QRectF moved = nativeSurface(controller);
  EXPECT_GE(moved.left(), 1024);
  EXPECT_NEAR(moved.center().x(), pill.center().x() + 1000, 2);
  EXPECT_NEAR(moved.top(), pill.top() + 200, 2);
  save(grab(QRect(1024, 0, 1024, 480)), QStringLiteral("panel-floatPill-dragged-right.png"));

  // The dropped spot chooses the screen for the next floating place.
  controller.show(PanelPlace::floatCard, left);
  test::pumpEventsFor(1200);
  EXPECT_EQ(controller.screen()->name, QStringLiteral("right"));
  save(grab(QRect(1024, 0, 1024, 768)), QStringLiteral("panel-floatCard-right.png"));

  controller.hide();
  test::pumpEventsFor(600);
  EXPECT_FALSE(panel.isVisible());
  QProcess info;
  info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(panel.winId())});
  ASSERT_TRUE(info.waitForFinished(5000));
  EXPECT_TRUE(info.readAllStandardOutput().contains("IsUnMapped"));
  ScreenLayer::overrideShared(nullptr);
}

TEST(PanelOnX, RealWindowUnderXvfb) {
  if (qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "this copy is the child";
  test::runChildUnderXvfb(QStringLiteral("PanelOnX.ChildDrivesTheRealWindow"), kChildVariable, kShotsVariable,
                          QStringLiteral("2048x768x24"), QStringLiteral("panel-screens"),
                          QStringLiteral("/work/screens/panelwin"));
}

}  // namespace
}  // namespace brevio
