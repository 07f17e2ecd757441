#include "ui/PermissionRows.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"
#include "ui/ButtonStyles.h"
#include "ui/UiEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

class PermissionRowsTest : public ::testing::Test {
 protected:
  PermissionRow row(DictationPermission state, std::optional<QString> help = std::nullopt) {
    PermissionRow r;
    r.id = QStringLiteral("mic");
    r.icon = AppIcon::microphone;
    r.title = QStringLiteral("Microphone");
    r.why = QStringLiteral("To hear you.");
    r.deniedTitle = QStringLiteral("Microphone is off");
    r.deniedWhy = QStringLiteral("Turn it on in Sound settings.");
    r.help = help;
    r.state = state;
    r.allow = [this] { ++allows; };
    r.settings = [this] { ++settings; };
    return r;
  }

  void show(PermissionRowList& list) {
    list.resize(420, list.sizeHint().height());
    list.show();
  }

  ScopedVirtualClock clock;
  int allows = 0;
  int settings = 0;
};

TEST_F(PermissionRowsTest, TextsPerState) {
  EXPECT_EQ(row(DictationPermission::open).shownTitle().toStdString(), "Microphone");
  EXPECT_EQ(row(DictationPermission::granted).shownExplanation().toStdString(), "To hear you.");
  EXPECT_EQ(row(DictationPermission::denied).shownTitle().toStdString(), "Microphone is off");
  EXPECT_EQ(row(DictationPermission::denied).shownExplanation().toStdString(), "Turn it on in Sound settings.");
  EXPECT_EQ(row(DictationPermission::waiting).shownTitle().toStdString(), "Microphone");
  EXPECT_EQ(row(DictationPermission::waiting).shownExplanation().toStdString(), "To hear you.");
  EXPECT_EQ(row(DictationPermission::waiting, QStringLiteral("Waiting for you.")).shownExplanation().toStdString(),
            "Waiting for you.");
}

TEST_F(PermissionRowsTest, OpenToGrantedShrinksTheCapsuleIntoTheTick) {
  PermissionRowList list({row(DictationPermission::open)}, ReceiptTickTone::primary, true);
  show(list);
  PermissionControl* control = list.control(QStringLiteral("mic"));
  ASSERT_NE(control, nullptr);
  const int width = control->width();
  EXPECT_EQ(control->allowFrameSize(), QSizeF(74, 26));
  EXPECT_DOUBLE_EQ(control->allowCapsuleOpacity(), 1);
  EXPECT_DOUBLE_EQ(control->tickOpacity(), 0);
  EXPECT_DOUBLE_EQ(control->openSettingsOpacity(), 0);

  test::click(control->allowButton(), QPointF(control->width() - 30, control->height() / 2.0));
  EXPECT_EQ(allows, 1);

  list.setRows({row(DictationPermission::granted)});
  EXPECT_FALSE(control->allowTakesClicks());  // stops at once
  clock->advance(175ms);
  const QSizeF halfway = control->allowFrameSize();
  EXPECT_LT(halfway.width(), 74);
  EXPECT_GT(halfway.width(), 22);
  EXPECT_GT(control->tickOpacity(), 0);
  EXPECT_LT(control->tickOpacity(), 1);
  clock->advance(200ms);
  EXPECT_EQ(control->allowFrameSize(), QSizeF(22, 22));
  EXPECT_DOUBLE_EQ(control->tickOpacity(), 1);
  EXPECT_DOUBLE_EQ(control->allowCapsuleOpacity(), 0);
  EXPECT_EQ(control->width(), width);  // the row's texts never move

  test::click(control->allowButton(), QPointF(control->width() - 11, control->height() / 2.0));
  EXPECT_EQ(allows, 1);  // a granted tick cannot be clicked

  list.setRows({row(DictationPermission::open)});
  clock->advance(400ms);
  EXPECT_EQ(control->allowFrameSize(), QSizeF(74, 26));
}

TEST_F(PermissionRowsTest, RefusedOrWaitingOffersOpenSettings) {
  PermissionRowList list({row(DictationPermission::open)}, ReceiptTickTone::primary, true);
  show(list);
  PermissionControl* control = list.control(QStringLiteral("mic"));
  list.setRows({row(DictationPermission::denied)});
  EXPECT_EQ(list.titleLabel(QStringLiteral("mic"))->text().toStdString(), "Microphone is off");
  clock->advance(100ms);
  EXPECT_GT(control->openSettingsOpacity(), 0);
  EXPECT_LT(control->openSettingsOpacity(), 1);
  clock->advance(150ms);
  EXPECT_DOUBLE_EQ(control->openSettingsOpacity(), 1);
  EXPECT_DOUBLE_EQ(control->allowLayerOpacity(), 0);
  EXPECT_TRUE(control->openSettingsTakesClicks());
  EXPECT_FALSE(control->allowTakesClicks());
  test::click(control->openSettingsButton());
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(allows, 0);

  // Denied to waiting changes only the texts.
  list.setRows({row(DictationPermission::waiting, QStringLiteral("Waiting for you."))});
  EXPECT_DOUBLE_EQ(control->openSettingsOpacity(), 1);
  EXPECT_EQ(list.explanationLabel(QStringLiteral("mic"))->text().toStdString(), "Waiting for you.");

  // Waiting to granted: Open Settings fades in 0.2 s, the tick comes in 0.35 s.
  list.setRows({row(DictationPermission::granted)});
  clock->advance(250ms);
  EXPECT_DOUBLE_EQ(control->openSettingsOpacity(), 0);
  EXPECT_LT(control->tickOpacity(), 1);
  clock->advance(150ms);
  EXPECT_DOUBLE_EQ(control->tickOpacity(), 1);
  EXPECT_FALSE(control->openSettingsTakesClicks());
}

TEST_F(PermissionRowsTest, ReducedMotionSwitchesAtOnce) {
  PermissionRowList list({row(DictationPermission::open)}, ReceiptTickTone::secondary, true);
  UiEnvironment::setReduceMotion(&list, true);
  show(list);
  PermissionControl* control = list.control(QStringLiteral("mic"));
  list.setRows({row(DictationPermission::granted)});
  EXPECT_DOUBLE_EQ(control->tickOpacity(), 1);
  EXPECT_EQ(control->allowFrameSize(), QSizeF(22, 22));
  list.setRows({row(DictationPermission::denied)});
  EXPECT_DOUBLE_EQ(control->openSettingsOpacity(), 1);
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Runs the event loop as many times as a busy interface would in a few
// frames, without waiting on the clock.
void runEventLoopRounds(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A row that shows still draws once and then stays still, whatever its
// state, and so does one whose change has finished: the page it sits on may
// stay open for minutes, and each repaint is the whole control's.
TEST_F(PermissionRowsTest, AStillRowIsNotDrawnAgainAndAgain) {
  for (const DictationPermission state :
       {DictationPermission::open, DictationPermission::granted, DictationPermission::denied}) {
    PermissionRowList list({row(state)}, ReceiptTickTone::primary, true);
    show(list);
    PermissionControl* control = list.control(QStringLiteral("mic"));
    runEventLoopRounds(5);
    PaintCounter onControl(control);
    PaintCounter onAllow(control->allowButton());
    runEventLoopRounds(50);
    EXPECT_EQ(onControl.paints + onAllow.paints, 0) << static_cast<int>(state);
  }
  PermissionRowList list({row(DictationPermission::open)}, ReceiptTickTone::primary, true);
  show(list);
  PermissionControl* control = list.control(QStringLiteral("mic"));
  runEventLoopRounds(5);
  PaintCounter onAllow(control->allowButton());
  list.setRows({row(DictationPermission::granted)});
  clock->advance(175ms);
  runEventLoopRounds(5);
  EXPECT_GT(onAllow.paints, 0);  // the change is drawn as it moves
  clock->advance(400ms);
  runEventLoopRounds(5);
  const int settled = onAllow.paints;
  runEventLoopRounds(50);
  EXPECT_EQ(onAllow.paints, settled);
}

TEST_F(PermissionRowsTest, ControlKeepsTheWiderOfOpenSettingsAnd74) {
  PermissionRowList list({row(DictationPermission::open)}, ReceiptTickTone::primary, true);
  show(list);
  PermissionControl* control = list.control(QStringLiteral("mic"));
  EXPECT_EQ(control->sizeHint().width(), std::max(74, control->openSettingsButton()->sizeHint().width()));
  EXPECT_GE(control->sizeHint().height(), 26);
}

TEST_F(PermissionRowsTest, WithoutControlsOrRows) {
  PermissionRowList bare({row(DictationPermission::denied)}, ReceiptTickTone::primary, false);
  EXPECT_EQ(bare.control(QStringLiteral("mic")), nullptr);
  EXPECT_EQ(bare.titleLabel(QStringLiteral("mic"))->text().toStdString(), "Microphone is off");
  PermissionRowList empty({}, ReceiptTickTone::primary, true);
  EXPECT_TRUE(empty.findChildren<PermissionControl*>().isEmpty());
}

}  // namespace
}  // namespace brevio
