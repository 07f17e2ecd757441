#include "dictation/DictationFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevio::test {
namespace {

using HoldState = DictationController::HoldState;

// One step of a key sequence: a key going down or up, or time passing.
struct Step {
  enum class Kind { down, up, wait };
  Kind kind;
  qint64 value = 0;  // the keysym, or milliseconds
};
Step down(qint64 key = kRightControl) { return {Step::Kind::down, key}; }
Step up(qint64 key = kRightControl) { return {Step::Kind::up, key}; }
Step wait(qint64 ms) { return {Step::Kind::wait, ms}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
  HoldState state;
  int finishes;
  int cancels;
  const char* logLine;  // a fragment the log must hold; empty for none
};

void run(DictationFixture& world, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::down: world.press(step.value); break;
      case Step::Kind::up: world.release(step.value); break;
      case Step::Kind::wait: world.advance(int(step.value)); break;
    }
  }
}

TEST(DictationKeyMachine, SequencesOfKeysDriveTheTake) {
  const std::vector<Case> cases = {
      {"hold and release", {down(), wait(500), up(), wait(400)}, HoldState::Idle, 1, 0, ""},
      {"a single tap is dropped", {down(), wait(200), up(), wait(450)}, HoldState::Idle, 0, 1,
       "pending latch expired — stray tap dropped"},
      {"double tap goes hands-free", {down(), wait(200), up(), wait(100), down(), wait(100), up(), wait(50)},
       HoldState::Latched, 0, 0, "hands-free (double-tap)"},
      {"a tap ends hands-free",
       {down(), wait(200), up(), wait(100), down(), wait(100), up(), wait(3000), down(), wait(100), up(), wait(400)},
       HoldState::Idle, 1, 0, ""},
      {"Space while holding goes hands-free", {down(), wait(300), down(kSpace), up(kSpace), up(), wait(50)},
       HoldState::Latched, 0, 0, "hands-free (Space during a hold)"},
      {"another modifier aborts the take", {down(), wait(300), down(kShiftLeft), wait(50)}, HoldState::Idle, 0, 1,
       "chord abort"},
      {"a letter aborts the take", {down(), wait(300), down(kLetterA), up(kLetterA), wait(50)}, HoldState::Idle, 0, 1,
       "chord abort"},
      {"the other Ctrl is no chord", {down(), wait(300), down(kLeftControl), wait(50)}, HoldState::Holding, 0, 0, ""},
      {"Esc cancels a hold", {down(), wait(300), down(kEscape), up(kEscape), wait(50)}, HoldState::Idle, 0, 1,
       "cancelled — nothing inserted"},
      {"Esc cancels hands-free",
       {down(), wait(300), down(kSpace), up(kSpace), up(), wait(500), down(kEscape), up(kEscape), wait(50)},
       HoldState::Idle, 0, 1, ""},
      {"a chorded key down starts nothing", {down(kShiftLeft), down(), wait(500), up(), up(kShiftLeft), wait(50)},
       HoldState::Idle, 0, 0, ""},
      {"hands-free silence with nothing recognised discards",
       {down(), wait(300), down(kSpace), up(kSpace), up(), wait(121000)}, HoldState::Idle, 0, 1,
       "nothing recognized, discarded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictationFixture world;
    ASSERT_TRUE(world.arm());
    run(world, c.steps);
    EXPECT_EQ(world.controller->holdState(), c.state);
    EXPECT_EQ(world.engine->finishes, c.finishes);
    EXPECT_EQ(world.engine->cancels, c.cancels);
    if (*c.logLine) {
      EXPECT_TRUE(world.log.contains(QString::fromUtf8(c.logLine))) << world.log.lines().join(u'\n').toStdString();
    }
  }
}

TEST(DictationKeyMachine, SpaceAndEscAreTakenOnlyWhileATakeRuns) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  EXPECT_FALSE(world.desktop->grabbed.contains(kSpace));
  EXPECT_FALSE(world.desktop->grabbed.contains(kEscape));
  EXPECT_FALSE(world.desktop->grabbed.contains(kRightControl)) << "a bare modifier is never grabbed";
  world.press();
  EXPECT_TRUE(world.desktop->grabbed.contains(kSpace));
  EXPECT_TRUE(world.desktop->grabbed.contains(kEscape));
  world.advance(500);
  world.release();
  world.advance(3000);
  EXPECT_FALSE(world.desktop->grabbed.contains(kSpace));
  EXPECT_FALSE(world.desktop->grabbed.contains(kEscape));
}

TEST(DictationKeyMachine, HandsFreeSilenceKeepsRecognisedTextInTheHistory) {
  DictationFixture world;
  ASSERT_TRUE(world.arm());
  run(world, {down(), wait(300), down(kSpace), up(kSpace), up(), wait(200)});
  DictationUpdate update;
  update.volatileText = QStringLiteral("remember the milk");
  world.engine->send(update);
  world.advance(121000);
  EXPECT_EQ(world.controller->holdState(), HoldState::Idle);
  ASSERT_FALSE(world.history().entries().isEmpty());
  EXPECT_EQ(world.history().entries().first().text, QStringLiteral("Remember the milk"));
  EXPECT_TRUE(world.desktop->field.isEmpty()) << "nothing is inserted";
  EXPECT_TRUE(world.log.contains(QStringLiteral("keeping what was recognized")));
}

// A preset answers to what the layout sends for its key: F13 arrives as
// XF86Tools on Debian's keymap, Right Alt as ISO_Level3_Shift on AltGr layouts.
TEST(DictationKeyMachine, APresetAnswersToWhatTheLayoutSendsForItsKey) {
  struct Alias {
    const char* preset;
    qint64 sent;
  };
  for (const Alias alias : {Alias{"f13", 0x1008ff81}, Alias{"rightAlt", 0xfe03}}) {
    DictationFixture world;
    UserDefaults::standard().set(QLatin1String(kDictationKeyKey), QString::fromLatin1(alias.preset));
    ASSERT_TRUE(world.arm());
    world.hold(800, alias.sent);
    world.advance(1000);
    EXPECT_EQ(world.engine->finishes, 1) << alias.preset;
    EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world.")) << alias.preset;
  }
}

// A release lost on its way (a grab elsewhere, a dropped event): the key is
// seen up and the take ends as if it had come; a key still held goes on.
TEST(DictationKeyMachine, AKeyUpThatNeverArrivesEndsTheTakeOnceTheKeyIsUp) {
  for (const bool stillHeld : {true, false}) {
    DictationFixture world;
    ASSERT_TRUE(world.arm());
    world.desktop->physicallyDown[kRightControl] = true;
    world.press();
    world.advance(3000);
    world.desktop->physicallyDown[kRightControl] = stillHeld;
    world.advance(2000);
    EXPECT_EQ(world.engine->finishes, stillHeld ? 0 : 1) << stillHeld;
    EXPECT_EQ(world.controller->holdState(), stillHeld ? HoldState::Holding : HoldState::Idle);
    if (!stillHeld) {
      EXPECT_TRUE(world.log.contains(QStringLiteral("the key is up but its release never arrived")));
      world.advance(1000);
      EXPECT_EQ(world.desktop->field, QStringLiteral("Hello, world."));
    }
  }
}

TEST(DictationKeyMachine, KeyDownWhileNotArmedDoesNothing) {
  DictationFixture world;
  world.desktop->handler = nullptr;
  world.press();
  EXPECT_EQ(world.controller->holdState(), HoldState::Idle);
  EXPECT_EQ(world.engine->starts, 0);
}

}  // namespace
}  // namespace brevio::test
