// The frame every Team tab sheet shares, the Recovery Kit step built on it,
// and the short "copied" flag of their copy buttons.

#include "settings/team/CopyAndFlash.h"
#include "settings/team/RecoveryKitStep.h"
#include "settings/team/SheetFrame.h"

#include "SettingsFixture.h"
#include "platform/core/Clock.h"
#include "ui/SettingsFields.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace brevio;

namespace {

class TeamSheetFrameTest : public test::SettingsTest {
 protected:
  void shoot(QWidget& widget, const QString& name) {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::cerr << "screenshot: " << test::saveScreenshot(&widget, name).toStdString() << "\n";
  }
};

RecoveryKitInfo sampleKit() {
  return RecoveryKitInfo{"Design Crew", "t-1", "T1-AAAAAA-BBBBBB-CCCCCC-DDDDDD-EEEEEE-FFFFFF-GGGGGG-HHHHHH-JJJJJJ",
                         QDateTime::currentDateTime()};
}

}  // namespace

TEST_F(TeamSheetFrameTest, ReturnPressesThePrimaryButtonOnlyWhileItIsEnabled) {
  int confirmed = 0;
  int cancelled = 0;
  SheetFrame frame(QStringLiteral("Invite a teammate"), std::nullopt, QStringLiteral("Done"),
                   QStringLiteral("Copy link"), false, nullptr, [&] { ++cancelled; }, [&] { ++confirmed; });
  frame.show();
  QTest::keyClick(&frame, Qt::Key_Return);
  frame.confirmButton()->click();
  EXPECT_EQ(confirmed, 0) << "disabled: neither Return nor a click presses it";
  frame.setConfirm(QStringLiteral("Copy link"), true);
  QTest::keyClick(&frame, Qt::Key_Return);
  QTest::keyClick(&frame, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(confirmed, 2);
  frame.setConfirm(QStringLiteral("Copied"), false);
  QTest::keyClick(&frame, Qt::Key_Return);
  EXPECT_EQ(confirmed, 2);
  EXPECT_EQ(frame.confirmButton()->text(), "Copied");
  // Return typed into a field of the body reaches the frame as well.
  auto* field = new BrevioField;
  frame.addContent(field);
  frame.setConfirm(QStringLiteral("Join"), true);
  QTest::keyClick(static_cast<QWidget*>(field->lineEdit()), Qt::Key_Return);
  EXPECT_EQ(confirmed, 3);
  EXPECT_EQ(cancelled, 0) << "the frame never cancels by itself";
  frame.cancelButton()->click();
  EXPECT_EQ(cancelled, 1);
}

TEST_F(TeamSheetFrameTest, WithoutACancelLabelThereIsNoLeftButtonAndTheEyebrowStaysOnOneLine) {
  auto* extra = new QLabel(QStringLiteral("extra"));
  const QString longLine = QString(QStringLiteral("Before you connect a phone ")).repeated(6);
  SheetFrame frame(QStringLiteral("Save your Recovery Kit"), longLine, std::nullopt, QStringLiteral("Done"), true, extra,
                   {}, [] {});
  frame.show();
  EXPECT_EQ(frame.cancelButton(), nullptr);
  EXPECT_EQ(frame.width(), SheetFrame::kWidth);
  ASSERT_NE(frame.eyebrowLabel(), nullptr);
  EXPECT_FALSE(frame.eyebrowLabel()->wordWrap());
  EXPECT_TRUE(frame.eyebrowLabel()->text().endsWith(QChar(0x2026))) << frame.eyebrowLabel()->text().toStdString();
  // The extra control sits just left of the primary button, both at the
  // trailing edge.
  QCoreApplication::processEvents();
  EXPECT_LT(extra->geometry().right(), frame.confirmButton()->geometry().left());
  EXPECT_GT(extra->geometry().left(), frame.width() / 2);
}

TEST_F(TeamSheetFrameTest, TheKitStepOffersLaterOnlyWhenGivenAndDoneWaitsForTheTick) {
  struct Case {
    bool withLater;
    bool preview;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    int done = 0;
    int later = 0;
    std::function<void()> onLater;
    if (c.withLater) onLater = [&] { ++later; };
    RecoveryKitStep step(sampleKit(), QStringLiteral("Before you connect a phone"), QStringLiteral("Keep it safe."),
                         RecoveryKitVocabulary::personal, [&] { ++done; }, onLater, c.preview);
    step.show();
    EXPECT_EQ(step.cancelButton() != nullptr, c.withLater);
    EXPECT_EQ(step.confirmButton()->isEnabled(), c.preview);
    EXPECT_EQ(step.tick()->isChecked(), c.preview) << "a preview draws the box ticked";
    if (c.withLater) {
      EXPECT_EQ(step.cancelButton()->text(), "Later");
      step.cancelButton()->click();
      EXPECT_EQ(later, 1);
      EXPECT_EQ(done, 0);
    }
    if (!c.preview) {
      // Copying the key does not tick the box.
      step.copyButton()->click();
      EXPECT_FALSE(step.confirmButton()->isEnabled());
      step.tick()->click();
      EXPECT_TRUE(step.confirmButton()->isEnabled());
    }
    step.confirmButton()->click();
    EXPECT_EQ(done, 1);
    if (c.withLater && !c.preview) shoot(step, QStringLiteral("team-kit-step-later"));
  }
}

TEST_F(TeamSheetFrameTest, TheCopiedFlagFallsOnceAfterTheFirstOfQuickCopies) {
  VirtualClock clock;
  Clock::overrideShared(&clock);
  auto owner = std::make_unique<QObject>();
  QList<bool> flags;
  const auto record = [&](bool copied) { flags.append(copied); };

  copyAndFlash(QString(), owner.get(), record);
  EXPECT_TRUE(flags.isEmpty()) << "an empty text raises nothing";

  copyAndFlash(QStringLiteral("tavlin://team/join/abc"), owner.get(), record);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "tavlin://team/join/abc");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  clock.advance(Milliseconds(1000));
  copyAndFlash(QStringLiteral("tavlin://team/join/abc"), owner.get(), record);
  clock.advance(Milliseconds(199));
  EXPECT_EQ(flags, (QList<bool>{true, true}));
  clock.advance(Milliseconds(1));
  EXPECT_EQ(flags, (QList<bool>{true, true, false})) << "1.2 s after the first copy";
  clock.advance(Milliseconds(1000));
  EXPECT_EQ(flags, (QList<bool>{true, true, false, false}));

  // A copy whose owner is gone lowers nothing.
  copyAndFlash(QStringLiteral("key"), owner.get(), record);
  owner.reset();
  clock.advance(Milliseconds(2000));
  EXPECT_EQ(flags.size(), 5);
  Clock::overrideShared(nullptr);
}
