#include "dictation/pill/DictationPillPanelView.h"
#include "dictation/pill/PillTransitionStage.h"
#include "dictation/pill/PillShots.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "ui/glass/LiquidGlassSurface.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

constexpr PillPose shownPoses[] = {PillPose::listening, PillPose::latched,  PillPose::processing,
                                   PillPose::preview,   PillPose::inserted, PillPose::error};

// A frame of the pose at rest, its message (when it has one) measured as the driver would.
PillFrame restingFrame(PillPose pose, const std::optional<QString>& message, bool showsCopy) {
  PillDriver driver;
  PillLayout layout = driver.makeLayout(DictationHUDStyle::standard(), pose, message, showsCopy);
  PillEngine engine(layout, PillPose::absent, false);
  engine.voice = ScopeVoice{0.7, 0.5, 0, 0};
  engine.set(pose, message);
  for (int i = 0; i < 90; ++i) engine.advance(1.0 / 60);
  if (pose == PillPose::processing) {
    // A processing pill is shown mid-settle, when its dotted line is drawn.
    PillEngine settling(layout, PillPose::listening, false);
    settling.set(PillPose::processing, std::nullopt);
    for (int i = 0; i < 33; ++i) settling.advance(1.0 / 60);
    return settling.frame();
  }
  return engine.frame();
}

QImage paintOn(const PillFrame& frame, const QColor& backdrop) {
  QImage image(QSize(260, 60) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(backdrop);
  QPainter painter(&image);
  paintPillFrame(painter, QPointF(130, 30), frame, DictationHUDStyle::standard());
  return image;
}

QColor centreOf(const QImage& image, double x) { return image.pixelColor(int((130 + x) * 2), 60); }

TEST(PillStage, EveryPoseDrawsInLightAndDark) {
  const QString folder = pillShotFolder();
  for (PillPose pose : shownPoses) {
    const bool withText = pose == PillPose::preview || pose == PillPose::error;
    const std::optional<QString> message =
        withText ? std::optional(pose == PillPose::error ? QStringLiteral("No audio from USB Mic")
                                                         : QStringLiteral("Copied, press Ctrl+V to paste"))
                 : std::nullopt;
    const PillFrame frame = restingFrame(pose, message, pose != PillPose::error);
    for (const auto& [look, backdrop] : {std::pair{"light", QColor(236, 236, 240)}, {"dark", QColor(30, 30, 34)}}) {
      const QImage image = paintOn(frame, backdrop);
      ASSERT_TRUE(image.save(folder + QStringLiteral("/pill-%1-%2.png").arg(pillPoseName(pose), look)));
      // The capsule's near-black fill shows at its left end, whatever lies behind.
      const QColor body = centreOf(image, -frame.width / 2 + 3);
      EXPECT_LT(body.lightness(), 60) << pillPoseName(pose).toStdString() << " " << look;
      EXPECT_EQ(centreOf(image, frame.width / 2 + 6), backdrop) << pillPoseName(pose).toStdString();
    }
  }
  // A bare warning, without a message.
  const QImage bare = paintOn(restingFrame(PillPose::error, std::nullopt, false), QColor(236, 236, 240));
  ASSERT_TRUE(bare.save(folder + QStringLiteral("/pill-error-bare-light.png")));
}

TEST(PillStage, TheDotLookMorphs) {
  PillFrame frame;
  frame.dotCheck = 0.5;
  frame.dotError = 0.5;
  PillDotLook look = pillDotLook(frame, DictationHUDStyle::standard());
  EXPECT_EQ(look.glyph, PillDotLook::Glyph::warning);
  EXPECT_EQ(look.dotAmount, 0.5);
  frame = {};
  frame.dotCheck = 1;
  frame.markFill = 1;
  look = pillDotLook(frame, DictationHUDStyle::standard());
  EXPECT_EQ(look.glyph, PillDotLook::Glyph::check);
  EXPECT_DOUBLE_EQ(look.diameter, 18);
  EXPECT_DOUBLE_EQ(look.glyphSize, 11.25);
  EXPECT_NEAR(look.color.alphaF(), 0.55, 1e-3);
  frame = {};
  frame.dotTint = 1;
  look = pillDotLook(frame, DictationHUDStyle::standard());
  EXPECT_DOUBLE_EQ(look.diameter, 7);
  EXPECT_NEAR(look.color.alphaF(), 0.35, 1e-3);
}

class PillViewTest : public ::testing::Test {
 protected:
  void run(double seconds) {
    QCoreApplication::processEvents();
    for (int ms = 0; ms < seconds * 1000; ms += 8) {
      clock->advance(std::chrono::milliseconds(8));
      QCoreApplication::processEvents();
    }
  }

  ScopedVirtualClock clock;
  DictationHUDState state;
  std::vector<double> widths;
};

TEST_F(PillViewTest, TheFrameLoopRunsOnlyWhileSomethingMoves) {
  DictationPillPanelView view(state, [this](double w) { widths.push_back(w); });
  view.resize(220, 51);
  run(0.3);
  EXPECT_FALSE(view.isTicking());  // gone and at rest from the start
  state.setOnScreen(true);
  EXPECT_TRUE(view.isTicking());
  run(1);
  EXPECT_TRUE(view.isTicking());  // the scope moves while listening
  state.setMessage(QStringLiteral("Copied"));
  state.setPhase(DictationHUDState::Phase::held);
  run(1);
  EXPECT_FALSE(view.isTicking());
  ASSERT_FALSE(widths.empty());
  EXPECT_NEAR(widths.back(), view.frame().width, 0.5);
  state.setMessage(QStringLiteral("Copied"));  // the same message: stays at rest
  state.setLevel(0.3f);
  EXPECT_FALSE(view.isTicking());
  state.setMessage(QStringLiteral("Copied again, longer"));
  EXPECT_TRUE(view.isTicking());
  run(1);
  state.setOnScreen(false);
  run(1);
  EXPECT_FALSE(view.isTicking());
  EXPECT_EQ(view.frame().bodyOpacity, 0);
}

TEST_F(PillViewTest, ButtonsCallTheActionSetAtTheMomentOfTheClick) {
  DictationPillPanelView view(state, {});
  view.resize(220, 51);
  state.setOnScreen(true);
  state.setPhase(DictationHUDState::Phase::latched);
  run(1);
  int confirmed = 0, discarded = 0;
  state.onConfirm = [&confirmed] { ++confirmed; };
  state.onDiscard = [&discarded] { ++discarded; };
  const auto click = [&view](double x) {
    const QPointF at(110 + x, 25.5);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(&view, &press);
    QCoreApplication::sendEvent(&view, &release);
  };
  click(view.frame().confirmX);
  click(view.frame().dotX);
  click(0);  // the scope: neither
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(discarded, 1);
  EXPECT_FALSE(view.dragMayStartAt({110 + view.frame().confirmX, 25.5}));
  EXPECT_TRUE(view.dragMayStartAt({110, 25.5}));
}

TEST_F(PillViewTest, TheButtonUnderThePointerIsDrawnHovered) {
  DictationPillPanelView view(state, {});
  view.resize(220, 51);
  state.setOnScreen(true);
  state.setPhase(DictationHUDState::Phase::latched);
  run(1);
  const auto moveTo = [&view](double x) {
    const QPointF at(110 + x, 25.5);
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, {}, {});
    QCoreApplication::sendEvent(&view, &move);
  };
  moveTo(view.frame().confirmX);
  EXPECT_EQ(view.hovered(), PillTarget::confirm);
  moveTo(view.frame().dotX);
  EXPECT_EQ(view.hovered(), PillTarget::discard);
  moveTo(0);  // the body drags; it takes no hover
  EXPECT_EQ(view.hovered(), PillTarget::none);
  moveTo(view.frame().confirmX);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&view, &leave);
  EXPECT_EQ(view.hovered(), PillTarget::none);

  // Drawn hovered, the confirm button grows and takes a sheen.
  const auto paint = [&](PillTarget hovered) {
    QImage image(QSize(260, 60) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(30, 30, 34));
    QPainter painter(&image);
    paintPillFrame(painter, QPointF(130, 30), view.frame(), DictationHUDStyle::standard(), {}, hovered);
    return image;
  };
  const QImage plain = paint(PillTarget::none);
  const QImage hovered = paint(PillTarget::confirm);
  EXPECT_NE(plain, hovered);
  EXPECT_LT(qGray(hovered.pixel(int((130 + view.frame().confirmX) * 2), 60)),
            qGray(plain.pixel(int((130 + view.frame().confirmX) * 2), 60)))
      << "a darker sheen over the white button";
  if (QDir(QStringLiteral("/work/screens/pill")).exists()) hovered.save(QStringLiteral("/work/screens/pill/pill-latched-confirm-hovered.png"));
}

// A desktop picture of one colour with a lighter band across its middle.
QString savedWallpaper(const QString& name, QColor colour) {
  QImage image(1280, 800, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.fillRect(QRect(0, 300, 1280, 200), colour.lighter(160));
  painter.end();
  const QString path = test::makeTempFolder(QStringLiteral("wallpaper")) + QLatin1Char('/') + name + ".png";
  image.save(path);
  return path;
}

TEST_F(PillViewTest, TheCapsuleShowsTheDesktopPictureThroughItsGlass) {
  DictationPillPanelView view(state, {});
  view.resize(220, 51);
  view.move(500, 360);
  auto* glass = view.findChild<LiquidGlassSurface*>();
  ASSERT_NE(glass, nullptr);
  state.setOnScreen(true);
  state.setMessage(QStringLiteral("Copied"));
  state.setPhase(DictationHUDState::Phase::held);
  run(1);
  view.show();
  // First the glass of no picture at all (the dark fallback).
  ASSERT_TRUE(QTest::qWaitFor([glass] { return glass->bakedFor().has_value(); }, 20000));
  const QString folder = pillShotFolder();
  std::vector<QColor> bodies;
  for (const auto& [name, colour] : {std::pair{"sunset", QColor(235, 120, 40)}, {"night", QColor(20, 50, 150)}}) {
    QSignalSpy baked(glass, &LiquidGlassSurface::baked);
    UserDefaults::standard().set(QStringLiteral("liquidGlassWallpaper"),
                                 QUrl::fromLocalFile(savedWallpaper(name, colour)).toString());
    view.update();
    ASSERT_TRUE(baked.wait(20000)) << name;
    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/pill-glass-%1.png").arg(name)));
    bodies.push_back(shot.pixelColor(int(110 - view.frame().width / 2 + 6), 25));
  }
  UserDefaults::standard().remove(QStringLiteral("liquidGlassWallpaper"));
  // Still a dark capsule, tinted by what lies under it.
  for (const QColor& body : bodies) EXPECT_LT(body.lightness(), 90);
  EXPECT_GT(bodies[0].red(), bodies[0].blue());
  EXPECT_GT(bodies[1].blue(), bodies[1].red());
}

}  // namespace
}  // namespace brevio
