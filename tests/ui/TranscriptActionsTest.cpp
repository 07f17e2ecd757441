#include "ui/TranscriptActions.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"
#include "ui/InstantTip.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(CopyAction, CopiesTheTextOfThePressAndConfirmsForASecondAndAHalf) {
  ScopedVirtualClock clock;
  int produced = 0;
  QString current = QStringLiteral("first");
  CopyAction copy(QStringLiteral("Copy transcript"), 26, 16, true, [&] {
    ++produced;
    return current;
  });
  copy.resize(copy.sizeHint());
  copy.show();
  EXPECT_EQ(produced, 0);  // nothing is produced before the press
  EXPECT_EQ(copy.currentGlyph(), AppIcon::copy);
  current = QStringLiteral("second");
  test::click(&copy);
  EXPECT_EQ(produced, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "second");
  EXPECT_TRUE(copy.isCopied());
  EXPECT_EQ(copy.currentGlyph(), AppIcon::check);
  EXPECT_EQ(copy.currentGlyphColor(), Theme::systemGreen());
  EXPECT_EQ(InstantTipModifier::of(&copy)->text().toStdString(), "Copied");
  clock->advance(1400ms);
  EXPECT_TRUE(copy.isCopied());
  clock->advance(100ms);
  EXPECT_FALSE(copy.isCopied());
  EXPECT_EQ(InstantTipModifier::of(&copy)->text().toStdString(), "Copy transcript");
}

TEST(CopyAction, TheFirstResetEndsTheFeedbackAfterTwoPresses) {
  ScopedVirtualClock clock;
  CopyAction copy(QStringLiteral("Copy"), 22, 12, true, [] { return QString(); });
  copy.resize(copy.sizeHint());
  copy.show();
  test::click(&copy);
  clock->advance(1000ms);
  test::click(&copy);
  clock->advance(500ms);
  EXPECT_FALSE(copy.isCopied());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST(CopyAction, AHiddenGlyphStillCopiesAndShowsTheCheck) {
  ScopedVirtualClock clock;
  CopyAction copy(QStringLiteral("Copy answer"), 22, 12, false, [] { return QStringLiteral("answer"); });
  copy.resize(copy.sizeHint());
  copy.show();
  EXPECT_EQ(copy.currentGlyphColor().alpha(), 0);
  test::click(&copy);
  EXPECT_EQ(copy.currentGlyphColor(), Theme::systemGreen());
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "answer");
}

TEST(ShareAction, RunsItsAction) {
  int runs = 0;
  ShareAction share(QStringLiteral("Share"), [&] { ++runs; });
  share.resize(share.sizeHint());
  share.show();
  EXPECT_EQ(share.sizeHint(), QSize(26, 26));
  EXPECT_EQ(share.accessibleName().toStdString(), "Share this meeting");
  test::click(&share);
  EXPECT_EQ(runs, 1);
}

TEST(DeleteAction, AsksInlineBeforeDeleting) {
  int deletes = 0;
  DeleteAction::Options options;
  options.help = QStringLiteral("Delete this meeting and its recording");
  DeleteAction action(options, [&] { ++deletes; });
  action.show();
  EXPECT_EQ(action.button()->accessibleName().toStdString(), "Delete this meeting and its recording");
  EXPECT_TRUE(InstantTipModifier::of(action.button())->text().isEmpty());  // tip off
  EXPECT_EQ(action.button()->options().role, HoverRole::destructive);
  test::click(action.button());
  EXPECT_TRUE(action.isConfirming());
  EXPECT_FALSE(action.button()->isVisible());
  EXPECT_EQ(deletes, 0);
  action.cancelButton()->click();
  EXPECT_FALSE(action.isConfirming());
  test::click(action.button());
  action.confirmButton()->click();
  EXPECT_EQ(deletes, 1);
  EXPECT_TRUE(action.isConfirming());  // the caller removes the row
}

TEST(DeleteAction, CallerConfirmsAtOnceWithTheLidMotion) {
  int deletes = 0;
  DeleteAction::Options options;
  options.help = QStringLiteral("Discard this recording. Nothing is transcribed or saved");
  options.tip = true;
  options.confirmLabel = QStringLiteral("Discard");
  options.callerConfirms = true;
  options.lidHeld = true;
  DeleteAction action(options, [&] { ++deletes; });
  action.show();
  EXPECT_EQ(action.glyphMotion(), IconMotionVariant::lidHold);
  EXPECT_EQ(InstantTipModifier::of(action.button())->text().toStdString(), "Discard");
  EXPECT_TRUE(action.button()->options().motionHeld);
  test::click(action.button());
  EXPECT_EQ(deletes, 1);
  EXPECT_FALSE(action.isConfirming());

  action.setLid(true, true);  // a dropped lid overrides hover and hold
  EXPECT_FALSE(action.button()->options().motionHeld);
  EXPECT_FALSE(action.button()->options().motionOnHover);
}

}  // namespace
}  // namespace brevio
