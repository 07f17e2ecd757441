#include "panel/BrevioPanel.h"
#include "panel/CallPill.h"
#include "panel/CallPromptController.h"
#include "panel/CallPromptView.h"
#include "panel/PillControls.h"

#include "PanelTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class CallPromptTest : public testing::Test {
 public:
  CallPromptTest() {
    ScreenLayer::overrideShared(&screens);
    screens.setScreens({notchedScreen(), plainScreen()});
    CallAppIcon::setFinderForTests([](const QString& id) -> std::optional<QImage> {
      if (id != QStringLiteral("us.zoom.Zoom")) return std::nullopt;
      QImage image(64, 64, QImage::Format_ARGB32);
      image.fill(QColor(45, 140, 255));
      return image;
    });
    prompt.onRecord = [this] { ++records; };
    prompt.onDismiss = [this] { ++dismissals; };
  }
  ~CallPromptTest() override {
    prompt.close();
    CallAppIcon::setFinderForTests({});
    ScreenLayer::overrideShared(nullptr);
  }

  void run(double seconds) {
    QCoreApplication::processEvents();
    for (int ms = 0; ms < seconds * 1000; ms += 8) {
      clock->advance(std::chrono::milliseconds(8));
      QCoreApplication::processEvents();
    }
  }
  CallPromptView& view() { return *qobject_cast<CallPromptView*>(prompt.panel()->rootView()); }
  void save(const char* name) {
    QImage shot = prompt.panel()->grab().toImage();
    const QString folder = QStringLiteral("/work/screens/whisper");
    if (QDir(QStringLiteral("/work/screens")).exists()) {
      QDir().mkpath(folder);
      shot.save(folder + QStringLiteral("/call-prompt-%1.png").arg(QString::fromUtf8(name)));
    }
    shot.save(test::makeTempFolder(QStringLiteral("shots")) + QStringLiteral("/prompt.png"));
  }

  ScopedVirtualClock clock;
  ScriptedScreenLayer screens;
  CallPromptController prompt;
  int records = 0;
  int dismissals = 0;
};

TEST(CallPromptState, TitleNamesTheApp) {
  CallPromptState state;
  EXPECT_EQ(state.title(), QStringLiteral("Call detected"));
  state.setAppName(QString());
  EXPECT_EQ(state.title(), QStringLiteral("Call detected"));
  state.setAppName(QStringLiteral("Zoom"));
  EXPECT_EQ(state.title(), QStringLiteral("Zoom call detected"));
  int changes = 0;
  QObject::connect(&state, &CallPromptState::changed, [&] { ++changes; });
  state.setAppName(QStringLiteral("Zoom"));
  state.setAppBundleID(std::nullopt);
  EXPECT_EQ(changes, 0);
  state.setAppBundleID(QStringLiteral("Zoom"));
  EXPECT_EQ(changes, 1);
}

TEST_F(CallPromptTest, FirstShowFadesInAtTheTopCentre) {
  prompt.show(QStringLiteral("Zoom"), QStringLiteral("us.zoom.Zoom"), plainScreen());
  ASSERT_TRUE(prompt.panel());
  // Centred on the visible frame, its top 8 points below the frame's top.
  EXPECT_EQ(prompt.panel()->frame(), QRectF(1512 + 720 - 170, 875 - 52 - 8, 340, 52));
  EXPECT_TRUE(prompt.panel()->isVisible());
  EXPECT_LT(prompt.panel()->presentedAlpha(), 0.5);
  run(0.1);
  EXPECT_GT(prompt.panel()->presentedAlpha(), 0.0);
  EXPECT_LT(prompt.panel()->presentedAlpha(), 1.0);
  run(0.2);
  EXPECT_DOUBLE_EQ(prompt.panel()->presentedAlpha(), 1.0);
  EXPECT_TRUE(prompt.isShown());
  EXPECT_TRUE(view().appIcon()->hasImage());
  EXPECT_EQ(prompt.state().title(), QStringLiteral("Zoom call detected"));
  EXPECT_TRUE(view().shownTitle().startsWith(QStringLiteral("Zoom call")));
  EXPECT_EQ(view().capsuleRect(), QRectF(0, 6, 340, 40));
  save("zoom");

  // The buttons only report; the owner decides what happens to the prompt.
  view().recordButton()->click();
  view().dismissButton()->click();
  EXPECT_EQ(records, 1);
  EXPECT_EQ(dismissals, 1);
  EXPECT_TRUE(prompt.isShown());
}

TEST_F(CallPromptTest, ShowsWhileShownUpdateOrMove) {
  prompt.show(QStringLiteral("Zoom"), QStringLiteral("us.zoom.Zoom"), plainScreen());
  run(0.3);
  const QRectF frame = prompt.panel()->frame();
  BrevioPanel* window = prompt.panel();
  prompt.show(QStringLiteral("An application with a rather long name that cannot fit"), std::nullopt, plainScreen());
  EXPECT_EQ(prompt.panel(), window);
  EXPECT_EQ(prompt.panel()->frame(), frame);
  EXPECT_DOUBLE_EQ(prompt.panel()->presentedAlpha(), 1.0);  // no fade
  EXPECT_TRUE(view().shownTitle().endsWith(QStringLiteral("…")));
  EXPECT_FALSE(view().appIcon()->hasImage());  // the fallback mark
  run(0.05);
  save("long-name");

  prompt.show(std::nullopt, std::nullopt, notchedScreen());  // another display: moved, still shown
  EXPECT_EQ(prompt.panel()->frame(), QRectF(756 - 170, 950 - 52 - 8, 340, 52));
  EXPECT_DOUBLE_EQ(prompt.panel()->presentedAlpha(), 1.0);
  EXPECT_EQ(view().shownTitle(), QStringLiteral("Call detected"));
  save("no-name");
}

TEST_F(CallPromptTest, HideFadesOutUnlessAShowComesFirst) {
  prompt.hide();  // nothing to hide
  EXPECT_EQ(prompt.hideGeneration(), 0);
  prompt.show(QStringLiteral("Slack"), QStringLiteral("slack"), plainScreen());
  run(0.3);
  prompt.hide();
  run(0.06);
  EXPECT_TRUE(prompt.panel()->isVisible());
  const double midFade = prompt.panel()->presentedAlpha();
  EXPECT_LT(midFade, 1.0);
  prompt.show(QStringLiteral("Slack"), QStringLiteral("slack"), plainScreen());  // cancels the order-out
  run(0.3);
  EXPECT_TRUE(prompt.panel()->isVisible());
  EXPECT_DOUBLE_EQ(prompt.panel()->presentedAlpha(), 1.0);

  prompt.hide();
  prompt.hide();
  run(0.3);
  EXPECT_FALSE(prompt.panel()->isVisible());
  const auto generation = prompt.hideGeneration();
  prompt.hide();  // already hidden
  EXPECT_EQ(prompt.hideGeneration(), generation);

  prompt.close();
  EXPECT_FALSE(prompt.panel());
  prompt.hide();
  prompt.show(QStringLiteral("Slack"), QStringLiteral("slack"), plainScreen());
  ASSERT_TRUE(prompt.panel());
  run(0.3);
  EXPECT_TRUE(prompt.isShown());
}

}  // namespace
}  // namespace brevio
