#include "dictation/pill/DictationHUDView.h"
#include "dictation/pill/PillShots.h"
#include "platform/core/Clock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Phase = DictationHUDState::Phase;

// A demonstration state: on screen, frozen on a still level.
void makeStill(DictationHUDState& state, Phase phase, float level = 0.6f) {
  state.setLevel(level);  // stamps the level with the time now
  state.setLevelAt(DictationHUDState::stillPicture());
  state.setPhase(phase);
  state.setOnScreen(true);
}

TEST(DictationHUDView, OnScreenItIsWholeAndOffScreenItTakesTheEntranceOrTheExit) {
  DictationHUDState state;
  struct Case {
    bool onScreen;
    bool leaving;
    DictationHUDView::Presence expected;
  };
  const DictationHUDStyle& s = state.style;
  const Case cases[] = {
      {true, false, {}},
      {true, true, {}},
      {false, false, {s.appear.opacity, s.appear.scale, s.appear.blur, s.appear.offsetY}},
      {false, true, {s.disappear.opacity, s.disappear.scale, s.disappear.blur, s.disappear.offsetY}},
  };
  for (const Case& c : cases) {
    state.setOnScreen(c.onScreen);
    state.setLeaving(c.leaving);
    EXPECT_EQ(DictationHUDView::entrance(state), c.expected) << c.onScreen << c.leaving;
  }
  DictationHUDStyle round;
  EXPECT_DOUBLE_EQ(DictationHUDView::capsuleRadius(round), 17.5);
  round.frame.cornerRadius = 9;
  EXPECT_DOUBLE_EQ(DictationHUDView::capsuleRadius(round), 9);
}

TEST(DictationHUDView, APhaseChangeMovesTheWidthWithTheStyleMotionThenRests) {
  ScopedVirtualClock clock;
  DictationHUDState state;
  std::vector<QSizeF> reported;
  state.layoutChanged = [&](std::optional<QSizeF> size) {
    if (size) reported.push_back(*size);
  };
  makeStill(state, Phase::listening);
  DictationHUDView view(state);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(300, 80);
  view.show();
  const double listening = view.capsuleSize().width();
  EXPECT_DOUBLE_EQ(listening, 89);
  EXPECT_FALSE(view.isTicking()) << "a still pill at rest runs no frames";
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), QSizeF(89 + 16, 35 + 16));

  state.setPhase(Phase::latched);
  EXPECT_TRUE(view.isTicking());
  clock->advance(Milliseconds(96));
  const double early = view.capsuleSize().width();
  const DictationHUDStyle::Motion& motion = state.style.transitions.toLatched;
  EXPECT_GT(early, listening);
  clock->advance(Milliseconds(qint64(motion.length() * 1000) + 100));
  EXPECT_FALSE(view.isTicking());
  const double latched = view.capsuleSize().width();
  EXPECT_GT(latched, early);
  EXPECT_EQ(reported.back(), QSizeF(latched + 16, 35 + 16));
  // Hidden, a live level moves nothing.
  state.setLevelAt(QDateTime::currentDateTimeUtc());
  EXPECT_TRUE(view.isTicking());
  view.hide();
  EXPECT_FALSE(view.isTicking());
}

TEST(DictationHUDView, ARowSlidesOnlyWhenTheStyleSaysSo) {
  ScopedVirtualClock clock;
  for (const double travel : {0.0, 8.0}) {
    DictationHUDState state;
    state.style.content.travel = travel;
    makeStill(state, Phase::listening);
    DictationHUDView view(state);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(view.sizeHint() + QSize(60, 20));
    view.show();
    state.setPhase(Phase::latched);
    clock->advance(Milliseconds(80));
    EXPECT_EQ(view.isSwappingContent(), travel > 0) << travel;
    const QImage midway = view.grab().toImage();
    clock->advance(Milliseconds(qint64(state.style.transitions.toLatched.length() * 1000) + 50));
    EXPECT_FALSE(view.isSwappingContent());
    EXPECT_FALSE(view.isTicking());
    if (travel > 0) {
      EXPECT_NE(midway, view.grab().toImage());
      midway.save(pillShotFolder() + QStringLiteral("/static-pill-row-sliding.png"));
    }
  }
}

TEST(DictationHUDView, TheWidthLimitsOfTheStyleHold) {
  DictationHUDState state;
  state.style.frame.minWidth = 150;
  makeStill(state, Phase::listening);
  DictationHUDView wide(state);
  EXPECT_DOUBLE_EQ(wide.capsuleSize().width(), 150);
  // Held with nothing to say or copy: an empty capsule, as wide as its two
  // insets or the least width, whichever is larger.
  for (const double least : {0.0, 70.0}) {
    DictationHUDState empty;
    empty.style.frame.minWidth = least;
    empty.setShowsCopy(false);
    makeStill(empty, Phase::held);
    DictationHUDView bare(empty);
    EXPECT_DOUBLE_EQ(bare.capsuleSize().width(), std::max(2 * empty.style.geometry.hInset, least));
    EXPECT_DOUBLE_EQ(bare.frame().dotPresence, 0);
  }
  DictationHUDState narrow;
  narrow.style.frame.maxWidth = 60;
  makeStill(narrow, Phase::latched);
  DictationHUDView capped(narrow);
  EXPECT_DOUBLE_EQ(capped.capsuleSize().width(), 60);
}

TEST(DictationHUDView, ButtonsCallTheStateActionOfTheMoment) {
  DictationHUDState state;
  makeStill(state, Phase::latched);
  DictationHUDView view(state);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(view.sizeHint());
  view.show();
  int confirmed = 0, discarded = 0;
  state.onConfirm = [&] { ++confirmed; };
  state.onDiscard = [&] { ++discarded; };
  const QPointF centre(view.width() / 2.0, view.height() / 2.0);
  const QPoint confirm = (centre + QPointF(view.frame().confirmX, 0)).toPoint();
  const QPoint discard = (centre + QPointF(view.frame().dotX, 0)).toPoint();
  QTest::mouseClick(&view, Qt::LeftButton, {}, confirm);
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(discarded, 0);
  QTest::mouseClick(&view, Qt::LeftButton, {}, discard);
  EXPECT_EQ(discarded, 1);
  // Pressed on one button and let go on another: nothing.
  QTest::mousePress(&view, Qt::LeftButton, {}, confirm);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, discard);
  EXPECT_EQ(confirmed + discarded, 2);
}

TEST(DictationHUDView, EveryPhaseDrawsAndTheEntranceFadesIt) {
  ScopedVirtualClock clock;
  const QString folder = pillShotFolder();
  struct Case {
    Phase phase;
    std::optional<QString> message;
    bool showsCopy;
    const char* name;
  };
  const Case cases[] = {
      {Phase::listening, std::nullopt, true, "listening"},
      {Phase::latched, std::nullopt, true, "latched"},
      {Phase::inserting, std::nullopt, true, "inserting"},
      {Phase::held, QStringLiteral("Copied. Paste it where you need it."), true, "held-copy"},
      {Phase::held, QStringLiteral("Password field: nothing typed."), false, "held-notice"},
  };
  for (const Case& c : cases) {
    DictationHUDState state;
    state.setMessage(c.message);
    state.setShowsCopy(c.showsCopy);
    makeStill(state, c.phase);
    DictationHUDView view(state);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(view.sizeHint() + QSize(40, 20));
    view.show();
    QImage shown(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(2);
    shown.fill(QColor(226, 230, 238));
    view.render(&shown);
    const QString path = folder + QStringLiteral("/static-pill-%1.png").arg(QLatin1String(c.name));
    ASSERT_TRUE(shown.save(path)) << path.toStdString();
    // The capsule is drawn dark just inside its left end.
    const int left = int((view.width() - view.capsuleSize().width()) / 2 + 4) * 2;
    EXPECT_LT(qGray(shown.pixel(left, shown.height() / 2)), 120) << c.name;
    if (c.message) {
      EXPECT_GT(view.capsuleSize().width(), 150) << c.name;
    }

    // Going away fades the pill to the exit values.
    state.setLeaving(true);
    state.setOnScreen(false);
    clock->advance(Milliseconds(qint64(state.style.disappear.motion.length() * 1000) + 50));
    EXPECT_EQ(view.presence(), DictationHUDView::entrance(state));
    EXPECT_FALSE(view.isTicking());
    QImage gone(view.size(), QImage::Format_ARGB32_Premultiplied);
    gone.fill(Qt::transparent);
    view.render(&gone, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(gone.pixel(gone.width() / 2, gone.height() / 2)), 0) << c.name;
  }
}

}  // namespace
}  // namespace brevio
