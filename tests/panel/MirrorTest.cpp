#include "panel/BrevioPanel.h"
#include "panel/MirrorCapture.h"
#include "panel/MirrorController.h"
#include "panel/MirrorState.h"
#include "panel/MirrorWindowView.h"
#include "panel/PillControls.h"

#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

void shoot(QWidget& widget, const QString& name) {
  QCoreApplication::processEvents();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.drawPixmap(0, 0, widget.grab());
  painter.end();
  EXPECT_TRUE(image.save(folder + QStringLiteral("/mirror-") + name + QStringLiteral(".png")));
}

// Cameras that exist only in the test: inputs are made and taken as told.
class ScriptedCapture : public MirrorCapture {
 public:
  QList<MirrorCamera> cameras;
  std::optional<QString> defaultID;
  QStringList unusable;  // no input can be made
  bool sessionTakes = true;
  QList<std::function<void(bool)>> pending;
  QStringList used;
  bool running = false;

  QList<MirrorCamera> discoverCameras() override { return cameras; }
  std::optional<QString> defaultCameraID() override { return defaultID; }
  bool useCamera(const QString& id, std::function<void(bool)> done) override {
    if (unusable.contains(id)) return false;
    used.append(id);
    pending.append(std::move(done));
    return true;
  }
  void settle() {
    for (auto& done : std::exchange(pending, {})) done(sessionTakes);
  }
  bool isRunning() const override { return running; }
  void start() override { running = true; }
  void stop() override { running = false; }
};

class MirrorTest : public testing::Test {
 public:
  MirrorTest() : defaults(dir.filePath(QStringLiteral("defaults.json"))) {
    UserDefaults::overrideStandard(&defaults);
    auto scripted = std::make_unique<ScriptedCapture>();
    capture = scripted.get();
    controller = std::make_unique<MirrorController>(std::move(scripted));
  }
  ~MirrorTest() override {
    controller.reset();
    UserDefaults::overrideStandard(nullptr);
  }
  void openBelowPanel() { controller->toggle(QRectF(600, 500, 590, 400), screen, Appearance::light, std::nullopt); }

  ScopedVirtualClock clock;
  QTemporaryDir dir;
  UserDefaults defaults;
  ScriptedCapture* capture;
  std::unique_ptr<MirrorController> controller;
  ScreenGeometry screen{QStringLiteral("plain"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 0, {}, {}};
};

TEST(MirrorFrame, SitsBelowTheAnchorOrAboveItAndStaysOnScreen) {
  const ScreenGeometry screen{QStringLiteral("plain"), QRectF(0, 0, 1440, 900), QRectF(0, 40, 1440, 835), 0, {}, {}};
  // Below: the top edge 6 under the anchor's lower edge (y grows upwards).
  EXPECT_EQ(MirrorController::mirrorFrame(QRectF(600, 500, 200, 300), screen), QRectF(550, 122, 300, 372));
  // No room below: 6 above the anchor.
  EXPECT_EQ(MirrorController::mirrorFrame(QRectF(600, 100, 200, 300), screen), QRectF(550, 406, 300, 372));
  // Near the left edge, and high up: kept inside, never above the screen's top.
  EXPECT_EQ(MirrorController::mirrorFrame(QRectF(-50, 100, 100, 700), screen), QRectF(0, 528, 300, 372));
}

TEST(MirrorState, BrightnessIsSmoothedWithHysteresis) {
  MirrorState state;
  int frame = 0;
  while (!state.tooDark() && frame < 100) {
    state.ingestLuma(0.15);
    ++frame;
  }
  EXPECT_EQ(frame, 19);
  EXPECT_NEAR(state.luma(), 0.197, 0.001);
  for (int i = 0; i < 60; ++i) state.ingestLuma(0.25);
  EXPECT_TRUE(state.tooDark());  // settles towards 0.25, under 0.3
  while (state.luma() < 0.3) state.ingestLuma(0.9);
  EXPECT_FALSE(state.tooDark());
  state.ingestLuma(std::nan(""));
  EXPECT_FALSE(state.tooDark());

  MirrorState sound;
  sound.ingestLevel(-30);  // target 0.5, rising by half the gap
  EXPECT_DOUBLE_EQ(sound.level(), 0.25);
  sound.ingestLevel(-80);  // target 0, falling slowly
  EXPECT_DOUBLE_EQ(sound.level(), 0.25 - 0.25 * 0.12);
}

TEST(MirrorState, SampledLumaReadsAnInnerGrid) {
  std::vector<uchar> plane(90 * 90, 255);
  for (int x = 0; x < 90; ++x) plane[size_t(x)] = 0;  // the top edge is never read
  EXPECT_DOUBLE_EQ(sampleLuma(plane.data(), 90, 90, 90), 64 * 255 / 16320.0);
  std::fill(plane.begin(), plane.end(), 0);
  EXPECT_DOUBLE_EQ(sampleLuma(plane.data(), 90, 90, 90), 0);
}

TEST(MirrorState, CameraChoiceFollowsSavedThenDefaultThenFirst) {
  const QList<MirrorCamera> cameras{{QStringLiteral("a"), QStringLiteral("Built-in")},
                                    {QStringLiteral("b"), QStringLiteral("USB")}};
  EXPECT_EQ(chooseCamera(cameras, QStringLiteral("b"), QStringLiteral("a"))->id, QStringLiteral("b"));
  EXPECT_EQ(chooseCamera(cameras, QStringLiteral("gone"), QStringLiteral("b"))->id, QStringLiteral("b"));
  EXPECT_EQ(chooseCamera(cameras, QStringLiteral("gone"), QStringLiteral("gone too"))->id, QStringLiteral("a"));
  EXPECT_FALSE(chooseCamera({}, QStringLiteral("a"), QStringLiteral("a")).has_value());
}

TEST(SoundWaveRing, FaintUnlessLiveAndEvenWithTheRingLight) {
  const QList<RingDot> idle = soundWaveRingDots(12.3, 1, true, false, false);
  EXPECT_EQ(idle.size(), 721);
  for (const RingDot& dot : idle) {
    EXPECT_DOUBLE_EQ(dot.radius, 0.48);
    EXPECT_DOUBLE_EQ(dot.opacity, 0.29);
  }
  EXPECT_TRUE(soundWaveRingDots(12.3, 1, true, false, true).isEmpty());
  for (const RingDot& dot : soundWaveRingDots(4, 0.2, true, true, false)) EXPECT_DOUBLE_EQ(dot.radius, 2.1);
  // Loud: the outer row is the brightest; its dots stop growing at 2.4.
  const QList<RingDot> loud = soundWaveRingDots(0, 1, false, true, false);
  EXPECT_LE(loud.last().radius, 2.4);
  EXPECT_GT(loud.last().opacity, loud.first().opacity);
}

TEST_F(MirrorTest, WithoutACameraTheMirrorSaysSoAndOffersNoControls) {
  openBelowPanel();
  ASSERT_TRUE(controller->isVisible());
  EXPECT_EQ(controller->state().status(), MirrorState::Status::noCamera);
  EXPECT_TRUE(capture->used.isEmpty());  // nothing was handed to the session
  MirrorWindowView* view = controller->view();
  EXPECT_EQ(view->discText(), QStringLiteral("No camera found"));
  EXPECT_TRUE(view->controls()->isHidden());
  EXPECT_EQ(controller->panel()->frame(), QRectF(745, 122, 300, 372));
  shoot(*view, QStringLiteral("no-camera"));
  // The toggle closes it again and stops nothing that was not running.
  openBelowPanel();
  EXPECT_FALSE(controller->isVisible());
}

TEST_F(MirrorTest, ACameraGoesLiveAndTheChoiceIsRemembered) {
  capture->cameras = {{QStringLiteral("usb"), QStringLiteral("USB camera")},
                      {QStringLiteral("lap"), QStringLiteral("Integrated camera")}};
  capture->defaultID = QStringLiteral("lap");
  openBelowPanel();
  EXPECT_EQ(controller->state().status(), MirrorState::Status::live);
  EXPECT_EQ(capture->used, QStringList{QStringLiteral("lap")});
  EXPECT_TRUE(capture->running);
  capture->settle();
  EXPECT_EQ(controller->state().selectedCameraID(), QStringLiteral("lap"));
  MirrorWindowView* view = controller->view();
  EXPECT_EQ(view->cameraMenuLabel(), QStringLiteral("Integrated camera"));
  EXPECT_TRUE(view->cameraMenuButton()->isEnabled());
  QImage picture(320, 240, QImage::Format_RGB32);
  picture.fill(QColor(40, 40, 44));
  view->showPicture(picture);
  for (int i = 0; i < 25; ++i) controller->state().ingestLuma(0.1);
  EXPECT_TRUE(view->showsDarkHint());
  shoot(*view, QStringLiteral("live-dark"));
  QTest::mouseClick(view->ringLightButton(), Qt::LeftButton);
  EXPECT_TRUE(controller->state().ringLight());
  EXPECT_FALSE(view->showsDarkHint());
  clock->advance(std::chrono::milliseconds(400));
  shoot(*view, QStringLiteral("ring-light"));

  controller->selectCamera(QStringLiteral("usb"));
  capture->settle();
  EXPECT_EQ(defaults.string(QStringLiteral("mirrorCameraID")), QStringLiteral("usb"));
  controller->hide();
  EXPECT_FALSE(capture->running);
  // The next opening starts from the saved camera; the ring light is kept.
  openBelowPanel();
  EXPECT_EQ(capture->used.last(), QStringLiteral("usb"));
  EXPECT_TRUE(controller->state().ringLight());
}

TEST_F(MirrorTest, ALateFailureOfAnEarlierOpeningChangesNothing) {
  capture->cameras = {{QStringLiteral("usb"), QStringLiteral("USB camera")}};
  openBelowPanel();
  openBelowPanel();  // closed again before the session answered
  openBelowPanel();
  capture->sessionTakes = false;
  auto first = capture->pending.takeFirst();
  first(false);
  EXPECT_EQ(controller->state().status(), MirrorState::Status::live);
  capture->settle();  // the current opening's own failure counts
  EXPECT_EQ(controller->state().status(), MirrorState::Status::noCamera);
  EXPECT_FALSE(controller->view()->cameraMenuButton()->isEnabled());
}

}  // namespace
}  // namespace brevio
