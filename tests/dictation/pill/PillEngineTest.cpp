#include "dictation/pill/PillEngine.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

constexpr PillPose allPoses[] = {PillPose::absent,  PillPose::listening, PillPose::latched, PillPose::processing,
                                 PillPose::preview, PillPose::inserted,  PillPose::error};

PillLayout layoutFor(PillPose pose, double textWidth, bool showsCopy) {
  PillLayout layout{DictationHUDStyle::standard(), {}, {}};
  if (textWidth > 0) layout.textWidths[pose] = textWidth;
  layout.copySuppressed = showsCopy ? std::set<PillPose>{PillPose::inserted}
                                    : std::set<PillPose>{PillPose::preview, PillPose::inserted};
  return layout;
}

struct GeometryCase {
  PillPose pose;
  double textWidth;
  bool showsCopy;
  double width;
  double dotX;
  bool bare;
};

TEST(PillLayout, PoseGeometryFollowsTheStyle) {
  const GeometryCase cases[] = {
      {PillPose::listening, 0, true, 89, -24.5, false},
      {PillPose::absent, 0, true, 89, -24.5, false},
      {PillPose::latched, 0, true, 144, -54, false},
      {PillPose::preview, 100, true, 147.5, 12 - 147.5 / 2 + 8, false},
      {PillPose::preview, 0, false, 42, 0, true},
      {PillPose::inserted, 100, true, 152, -56, false},  // the driver never shows copy with the check
      {PillPose::error, 100, false, 152, 12 - 152 / 2.0 + 8, false},
      {PillPose::error, 0, true, 42, 0, true},
  };
  for (const GeometryCase& c : cases) {
    const PillLayout layout = layoutFor(c.pose, c.textWidth, c.showsCopy);
    EXPECT_DOUBLE_EQ(layout.width(c.pose), c.width) << pillPoseName(c.pose).toStdString();
    EXPECT_DOUBLE_EQ(layout.dotX(c.pose), c.dotX) << pillPoseName(c.pose).toStdString();
    EXPECT_EQ(layout.isBareMark(c.pose), c.bare) << pillPoseName(c.pose).toStdString();
  }
  PillLayout withCopy = layoutFor(PillPose::inserted, 100, true);
  withCopy.copySuppressed.clear();
  EXPECT_DOUBLE_EQ(withCopy.width(PillPose::inserted), 175.5);
  const PillLayout preview = layoutFor(PillPose::preview, 100, true);
  EXPECT_DOUBLE_EQ(preview.copyX(PillPose::preview), 147.5 / 2 - 5.5 - 12);
  EXPECT_DOUBLE_EQ(preview.textX(PillPose::preview), 50 - 147.5 / 2 + 12);
}

TEST(PillPose, NamesGoBothWays) {
  for (PillPose pose : allPoses) EXPECT_EQ(pillPoseNamed(pillPoseName(pose)), pose);
  EXPECT_FALSE(pillPoseNamed(QStringLiteral("hovering")));
}

struct RestCase {
  PillPose pose;
  double bodyOpacity, dotTint, dotButton, dotPresence, dotCheck, dotError, scopeOpacity, confirmOpacity;
};

TEST(PillEngine, EveryPoseRestsOnItsTable) {
  const RestCase cases[] = {
      {PillPose::absent, 0, 1, 0, 0, 0, 0, 0, 0},     {PillPose::listening, 1, 0, 0, 0, 0, 0, 1, 0},
      {PillPose::latched, 1, 0, 1, 1, 0, 0, 1, 1},    {PillPose::processing, 1, 1, 0, 0, 0, 0, 1, 0},
      {PillPose::preview, 1, 1, 0, 0, 0, 0, 0, 0},    {PillPose::inserted, 1, 1, 0, 1, 1, 0, 0, 0},
      {PillPose::error, 1, 1, 0, 1, 0, 1, 0, 0},
  };
  for (const RestCase& c : cases) {
    PillEngine engine(layoutFor(c.pose, 0, true), c.pose, false);
    const PillFrame f = engine.frame();
    const std::string name = pillPoseName(c.pose).toStdString();
    EXPECT_EQ(f.bodyOpacity, c.bodyOpacity) << name;
    EXPECT_EQ(f.dotTint, c.dotTint) << name;
    EXPECT_EQ(f.dotButton, c.dotButton) << name;
    EXPECT_EQ(f.dotPresence, c.dotPresence) << name;
    EXPECT_EQ(f.dotCheck, c.dotCheck) << name;
    EXPECT_EQ(f.dotError, c.dotError) << name;
    EXPECT_EQ(f.scopeOpacity, c.scopeOpacity) << name;
    EXPECT_EQ(f.confirmOpacity, c.confirmOpacity) << name;
  }
  PillEngine gone(layoutFor(PillPose::absent, 0, true), PillPose::absent, false);
  EXPECT_TRUE(gone.isResting());
  EXPECT_EQ(gone.frame().width, 89);
}

std::optional<QString> messageFor(PillPose pose) {
  if (pose == PillPose::preview || pose == PillPose::error) return QStringLiteral("Hello there");
  return std::nullopt;
}

// From every pose to every other, each program steps on the 60 Hz clock to
// the look of the new pose at rest.
TEST(PillEngine, EveryProgramEndsInTheNewPose) {
  for (bool reduced : {false, true}) {
    for (PillPose from : allPoses) {
      for (PillPose to : allPoses) {
        if (from == to) continue;
        PillEngine engine(layoutFor(from, messageFor(from) ? 100 : 0, true), from, reduced);
        engine.set(from, messageFor(from));
        for (int i = 0; i < 60; ++i) engine.advance(1.0 / 60);
        engine.layout = layoutFor(to, messageFor(to) ? 100 : 0, true);
        engine.set(to, to == PillPose::absent ? engine.message() : messageFor(to));
        int frames = 0;
        for (; frames < 180 && !engine.isResting(); ++frames) engine.advance(1.0 / 60);
        const std::string pair = pillPoseName(from).toStdString() + " -> " + pillPoseName(to).toStdString() +
                                 (reduced ? " (reduced)" : "");
        if (to != PillPose::listening && to != PillPose::latched && to != PillPose::processing) {
          EXPECT_TRUE(engine.isResting()) << pair;
          EXPECT_LT(frames, 60) << pair;
        }
        PillEngine rest(engine.layout, to, false);
        rest.set(to, engine.message());
        rest.snap(to);
        const PillFrame got = engine.frame();
        const PillFrame want = rest.frame();
        EXPECT_NEAR(got.bodyOpacity, want.bodyOpacity, 1e-9) << pair;
        if (to == PillPose::absent) continue;  // the leaving capsule keeps its last layout
        EXPECT_NEAR(got.width, want.width, 1e-9) << pair;
        EXPECT_NEAR(got.dotPresence, want.dotPresence, 1e-9) << pair;
        if (want.dotPresence > 0) {
          EXPECT_NEAR(got.dotX, want.dotX, 1e-9) << pair;
          EXPECT_NEAR(got.dotCheck, want.dotCheck, 1e-9) << pair;
          EXPECT_NEAR(got.dotError, want.dotError, 1e-9) << pair;
          EXPECT_NEAR(got.dotButton, want.dotButton, 1e-9) << pair;
        }
        EXPECT_NEAR(got.dotTint, want.dotTint, 1e-9) << pair;
        EXPECT_NEAR(got.scopeOpacity, want.scopeOpacity, 1e-9) << pair;
        EXPECT_NEAR(got.textOpacity, want.textOpacity, 1e-9) << pair;
        EXPECT_NEAR(got.confirmOpacity, want.confirmOpacity, 1e-9) << pair;
        EXPECT_NEAR(got.copyOpacity, want.copyOpacity, 1e-9) << pair;
        EXPECT_NEAR(got.markFill, want.markFill, 1e-9) << pair;
      }
    }
  }
}

TEST(PillEngine, AppearSpringsTheCapsuleInAndTheFrameIsNeverNarrowerThanTall) {
  PillEngine engine(layoutFor(PillPose::listening, 0, true), PillPose::absent, false);
  engine.set(PillPose::listening, std::nullopt);
  engine.advance(0);
  EXPECT_NEAR(engine.frame().width, 75.65, 1e-9);
  engine.advance(0.12);
  EXPECT_NEAR(engine.frame().bodyOpacity, 1, 1e-9);
  EXPECT_FALSE(engine.isResting());  // the scope always moves while listening
  engine.width.snap(10);
  EXPECT_EQ(engine.frame().width, 35);
}

TEST(PillEngine, ProcessingSettlesTheScopeIntoTheDottedLine) {
  PillEngine engine(layoutFor(PillPose::listening, 0, true), PillPose::listening, false);
  engine.set(PillPose::processing, std::nullopt);
  for (int i = 0; i < 30; ++i) engine.advance(1.0 / 60);
  ASSERT_TRUE(engine.frame().scope);
  EXPECT_NEAR(*engine.frame().scope->sweep, 0.5, 1e-9);
  EXPECT_EQ(engine.frame().scope->fade, 0);
  engine.stillLevel = 0.5;
  EXPECT_EQ(engine.frame().scope, settledScopeFrame());
}

TEST(PillEngine, TheSameMessageChangeWithinAPoseGlidesWithoutFading) {
  PillEngine engine(layoutFor(PillPose::error, 100, false), PillPose::error, false);
  engine.set(PillPose::error, QStringLiteral("First"));
  for (int i = 0; i < 60; ++i) engine.advance(1.0 / 60);
  engine.layout = layoutFor(PillPose::error, 40, false);
  engine.set(PillPose::error, QStringLiteral("Two"));
  engine.advance(1.0 / 60);
  EXPECT_EQ(engine.frame().textOpacity, 1);
  EXPECT_GT(engine.frame().width, 92);
}

}  // namespace
}  // namespace brevio
